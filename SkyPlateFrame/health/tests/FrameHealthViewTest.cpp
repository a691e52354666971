// How a health report reads: the state of each LED, the findings by edge and the verdict.
#include <gtest/gtest.h>

#include <thread>

#include "SkyPlateFrame/health/FrameHealthMonitor.h"
#include "SkyPlateFrame/health/FrameHealthView.h"

namespace skyplate::frame::health {
namespace {

using protocol::FrameHealthReport;

// A scanning frame of 20 x 10 LEDs, all lit.
FrameHealthReport Healthy() {
    // All 30 beams are at share 100 with no learned or no-beam flag, so FindingsOf finds nothing.
    FrameHealthReport r;
    r.armed = r.infrared = true;
    r.scans = 500;
    r.window = 200;
    r.ledsX.assign(20, FrameHealthReport::StateByte(100, false, false));
    r.ledsY.assign(10, FrameHealthReport::StateByte(100, false, false));
    return r;
}

TEST(FrameHealthView, StateBytesReadAsTheFiveStates) {
    // The cases pin the thresholds: kLitShare and above is lit, between kBlockedShare and
    // kLitShare is intermittent, and kBlockedShare and below is blocked. The learned flag outranks
    // any share, and the no-beam flag outranks both.
    const struct {
        int share;
        bool learned, noBeam;
        BeamState state;
    } cases[] = {
        {100, false, false, BeamState::Lit},          {kLitShare, false, false, BeamState::Lit},
        {kLitShare - 1, false, false, BeamState::Intermittent}, {kBlockedShare + 1, false, false, BeamState::Intermittent},
        {kBlockedShare, false, false, BeamState::Blocked},      {0, false, false, BeamState::Blocked},
        {0, true, false, BeamState::LearnedBlocked},  {100, true, false, BeamState::LearnedBlocked},
        {0, false, true, BeamState::Dead},            {0, true, true, BeamState::Dead},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StateOf(FrameHealthReport::StateByte(c.share, c.learned, c.noBeam)), c.state)
            << c.share << " " << c.learned << " " << c.noBeam;
}

TEST(FrameHealthView, VerdictNamesTheEdgeAndCountOfEachFaultAndOnlyThose) {
    FrameHealthReport r = Healthy();
    EXPECT_EQ(Verdict(r), "Every LED and receiver works");
    // X 4-6 are learned-blocked (receivers, top edge), Y 2 has no beam (dead LED, left edge), and
    // Y 7 at share 50 is intermittent (receiver, right edge).
    for (int p : {4, 5, 6}) r.ledsX[size_t(p)] = FrameHealthReport::StateByte(0, true, false);
    r.ledsY[2] = FrameHealthReport::StateByte(0, true, true);
    r.ledsY[7] = FrameHealthReport::StateByte(50, false, false);
    const std::vector<Finding> findings = FindingsOf(r);
    ASSERT_EQ(findings.size(), 3u);
    // Dead comes first although it is in the Y row, since FindingsOf orders by state before row.
    EXPECT_EQ(findings[0].state, BeamState::Dead);
    EXPECT_EQ(findings[0].edge, Edge::Left);
    EXPECT_EQ(findings[0].positions, std::vector<int>{2});
    EXPECT_EQ(findings[1].state, BeamState::LearnedBlocked);
    EXPECT_EQ(findings[1].edge, Edge::Top);
    EXPECT_EQ(PositionText(findings[1].positions), "4-6");
    EXPECT_EQ(findings[2].state, BeamState::Intermittent);
    EXPECT_EQ(Verdict(r),
              "1 LED on the left edge sends no light - the frame needs service there; "
              "3 receivers on the top edge blocked for good (masked) - clean the bezel there; "
              "1 receiver on the right edge flickers - check for sunlight or a loose bezel there");
}

TEST(FrameHealthView, BeamsATouchBlocksAreNoFaultAndASilentFrameSaysSo) {
    FrameHealthReport r = Healthy();
    // A share of 0 with no flags is a plain blocked beam, which counts as a finding only while no
    // touch is down.
    r.ledsX[3] = FrameHealthReport::StateByte(0, false, false);
    EXPECT_EQ(FindingsOf(r).size(), 1u);
    r.touchesNow = 1;
    EXPECT_TRUE(FindingsOf(r).empty());
    // Once the frame is not armed, the silent-frame sentence replaces any findings.
    r.armed = false;
    EXPECT_EQ(Verdict(r), "No scans from this frame - check its cable and the service");
}

TEST(FrameHealthView, ReportSurvivesTheWireAndATruncatedAnswerIsRefused) {
    FrameHealthReport r = Healthy();
    r.scansPerSecond = 98;
    r.checksumFailures = 7;
    r.ledsX[1] = FrameHealthReport::StateByte(0, true, false);
    const std::vector<uint8_t> bytes = protocol::EncodeFrameHealthReport(r, 2028);
    auto back = protocol::DecodeFrameHealthReport(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ledsX, r.ledsX);
    EXPECT_EQ(back->ledsY, r.ledsY);
    EXPECT_EQ(back->checksumFailures, 7u);
    EXPECT_FLOAT_EQ(back->scansPerSecond, 98);
    // One byte missing makes decoding fail rather than yield a short report.
    EXPECT_FALSE(protocol::DecodeFrameHealthReport(bytes.data(), bytes.size() - 1));
    // A size limit one byte below the encoded size yields an empty vector.
    EXPECT_TRUE(protocol::EncodeFrameHealthReport(r, bytes.size() - 1).empty()) << "does not fit: nothing";
    const std::string json = ReportJson("5A4B100100000001", *back);
    EXPECT_NE(json.find("\"positions\":[1]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"checksum_failures\":7"), std::string::npos) << json;
}

TEST(FrameHealthMonitor, MarksSitOnTheirEdgesInLedOrder) {
    FrameHealthReport r = Healthy();
    r.ledsX[19] = FrameHealthReport::StateByte(0, false, true);
    const std::vector<EdgeMark> marks = MarksOf(r);
    // Two marks per LED, one for the LED and one for its receiver: 2 × (20 + 10) = 60.
    ASSERT_EQ(marks.size(), 2u * (20 + 10));
    int dead = 0;
    for (const EdgeMark& m : marks) {
        if (m.state != BeamState::Dead) continue;
        ++dead;
        EXPECT_EQ(m.position, 19);
        EXPECT_TRUE(m.edge == Edge::Bottom || m.edge == Edge::Top);
        // A mark sits at the centre of its slot: (19 + 0.5) / 20 = 0.975.
        EXPECT_DOUBLE_EQ(m.along, 19.5 / 20);
    }
    EXPECT_EQ(dead, 2) << "the LED on the bottom edge and its receiver on the top edge";
}

// The poll thread keeps the chosen frame's latest report; a failed answer or another frame forgets it.
TEST(FrameHealthMonitor, KeepsTheLatestReportOfTheChosenFrame) {
    std::atomic<bool> answering{true};
    std::atomic<int> asked{0};
    const std::vector<uint8_t> bytes = protocol::EncodeFrameHealthReport(Healthy(), 2028);
    FrameHealthMonitor monitor([&](const std::string& frame) -> std::optional<std::vector<uint8_t>> {
        ++asked;
        if (!answering || frame != "A") return std::nullopt;
        return bytes;
    });
    // With no frame chosen, a poll asks nothing.
    monitor.PollOnce();
    EXPECT_EQ(asked, 0) << "no frame chosen: nothing asked";
    monitor.ChooseFrame("A");
    monitor.Start();
    // Waits up to 400 × 5 ms = 2 s for the poll thread to store a report.
    ASSERT_TRUE([&] {
        for (int i = 0; i < 400 && !monitor.Latest(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return monitor.Latest().has_value();
    }());
    EXPECT_EQ(monitor.Latest()->ledsX.size(), 20u);
    // The thread is stopped so that the manual polls below are the only ones.
    monitor.Stop();
    answering = false;
    // The source now fails, and the stored report is dropped rather than kept.
    monitor.PollOnce();
    EXPECT_FALSE(monitor.Latest()) << "a failed answer shows as none, not as the old figures";
    answering = true;
    // Choosing B forgets A's report, and the source answers nothing for B, so no report appears.
    monitor.ChooseFrame("B");
    monitor.PollOnce();
    EXPECT_FALSE(monitor.Latest());
    // Healthy leaves both scan rates at zero, which the first figure line shows as 0 and 0.0.
    EXPECT_EQ(FigureLines(Healthy()).front(), "Scans per second: 0 (since arming: 0.0)");
}

}  // namespace
}  // namespace skyplate::frame::health
