// How a health report reads: the state of each LED, the findings by edge and the verdict.
#include <gtest/gtest.h>

#include "SkyPlateFrame/health/FrameHealthView.h"

namespace skyplate::frame::health {
namespace {

using protocol::FrameHealthReport;

// A scanning frame of 20 x 10 LEDs, all lit.
FrameHealthReport Healthy() {
    FrameHealthReport r;
    r.armed = r.infrared = true;
    r.scans = 500;
    r.window = 200;
    r.ledsX.assign(20, FrameHealthReport::StateByte(100, false, false));
    r.ledsY.assign(10, FrameHealthReport::StateByte(100, false, false));
    return r;
}

TEST(FrameHealthView, StateBytesReadAsTheFiveStates) {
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
    for (int p : {4, 5, 6}) r.ledsX[size_t(p)] = FrameHealthReport::StateByte(0, true, false);
    r.ledsY[2] = FrameHealthReport::StateByte(0, true, true);
    r.ledsY[7] = FrameHealthReport::StateByte(50, false, false);
    const std::vector<Finding> findings = FindingsOf(r);
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].state, BeamState::Dead);
    EXPECT_EQ(findings[0].edge, Edge::Left);
    EXPECT_EQ(findings[0].positions, std::vector<int>{2});
    EXPECT_EQ(findings[1].state, BeamState::LearnedBlocked);
    EXPECT_EQ(findings[1].edge, Edge::Top);
    EXPECT_EQ(PositionText(findings[1].positions), "4-6");
    EXPECT_EQ(findings[2].state, BeamState::Intermittent);
    EXPECT_EQ(Verdict(r),
              "1 LEDs on the left edge send no light - the frame needs service there; "
              "3 receivers on the top edge blocked for good (masked) - clean the bezel there; "
              "1 receivers on the right edge flicker - check for sunlight or a loose bezel there");
}

TEST(FrameHealthView, BeamsATouchBlocksAreNoFaultAndASilentFrameSaysSo) {
    FrameHealthReport r = Healthy();
    r.ledsX[3] = FrameHealthReport::StateByte(0, false, false);
    EXPECT_EQ(FindingsOf(r).size(), 1u);
    r.touchesNow = 1;
    EXPECT_TRUE(FindingsOf(r).empty());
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
    EXPECT_FALSE(protocol::DecodeFrameHealthReport(bytes.data(), bytes.size() - 1));
    EXPECT_TRUE(protocol::EncodeFrameHealthReport(r, bytes.size() - 1).empty()) << "does not fit: nothing";
    const std::string json = ReportJson("5A4B100100000001", *back);
    EXPECT_NE(json.find("\"positions\":[1]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"checksum_failures\":7"), std::string::npos) << json;
}

}  // namespace
}  // namespace skyplate::frame::health
