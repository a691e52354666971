// The standard TUIO 1.1 profile: velocities from the scans' publish times, sessions that never repeat,
// one source per frame, the blob beside the cursor, no set for what did not change. Every bundle is read
// back by the strict checker as well.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SkyPlateService/output/StandardTuio.h"
#include "SkyPlateService/output/tests/OutputTestSupport.h"
#include "ZelSource/network/ZelOscSender.h"
#include "osc/OscOutboundPacketStream.h"
#include "tests/support/TuioChecker.h"

namespace skyplate::service::output {

using engine::TouchRecord;
using engine::TouchTable;
namespace {

using testing::Touch;
using tests::OscBundle;
using tests::OscMessage;

int64_t gNowUs = 1000000;
int64_t FakeClock() { return gNowUs; }

struct Dispatched {
    std::string source;
    std::vector<OscMessage> cursorSets, blobSets;
    std::vector<int32_t> alive;
};

class StandardTuioTest : public ::testing::Test {
protected:
    StandardTuioTest() { gNowUs = 1000000; }

    // Publishes the frame's touches at now + ms.
    void Publish(int slot, std::vector<TouchRecord> touches, int64_t afterMs) {
        gNowUs += afterMs * 1000;
        table.Publish(slot, static_cast<int>(touches.size()), touches.data());
    }

    // One dispatch of the profile: the bundles decoded, also fed to the checker.
    std::vector<Dispatched> Dispatch() {
        tuio.Update(table);
        ++fseq;
        std::vector<Dispatched> out;
        for (int slot = 0; slot < TouchTable::kSlots; ++slot) {
            if (!tuio.HasBundle(slot)) continue;
            std::vector<char> buffer(ZelSource::ZelOscSender::kPacketCapacity);
            osc::OutboundPacketStream stream(buffer.data(), buffer.size());
            tuio.WriteBundle(stream, slot, fseq);
            const std::string bytes(stream.Data(), stream.Size());
            checker.Feed(bytes, gNowUs);
            OscBundle bundle;
            std::string error;
            EXPECT_TRUE(tests::DecodeBundle(bytes, bundle, error)) << error;
            Dispatched d;
            for (const OscMessage& m : bundle.messages) {
                const std::string& command = m.arguments[0].s;
                const bool cursor = m.address == "/tuio/2Dcur";
                if (command == "source" && cursor) d.source = m.arguments[1].s;
                if (command == "alive" && cursor)
                    for (size_t k = 1; k < m.arguments.size(); ++k) d.alive.push_back(m.arguments[k].i);
                if (command == "set") (cursor ? d.cursorSets : d.blobSets).push_back(m);
            }
            out.push_back(d);
        }
        return out;
    }

    TouchTable table{FakeClock};
    StandardTuio tuio{"host"};
    tests::TuioChecker checker{true};
    int32_t fseq = 0;
};

TEST_F(StandardTuioTest, VelocityAndAccelerationComeFromThePublishTimes) {
    Publish(0, {Touch(3, 0.10f, 0.50f, 0.02f, 0.03f, 0.0005f)}, 0);
    std::vector<Dispatched> d = Dispatch();
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(d[0].cursorSets.size(), 1u);
    const int32_t session = d[0].cursorSets[0].arguments[1].i;
    EXPECT_EQ(d[0].cursorSets[0].arguments[4].f, 0.0f) << "a new touch has no velocity yet";

    // 50 ms later 0.05 to the right and 0.025 up: (1.0, -0.5) per second.
    Publish(0, {Touch(3, 0.15f, 0.475f, 0.02f, 0.03f, 0.0005f)}, 50);
    d = Dispatch();
    ASSERT_EQ(d[0].cursorSets.size(), 1u);
    const auto& a = d[0].cursorSets[0].arguments;
    EXPECT_EQ(a[1].i, session);
    EXPECT_NEAR(a[4].f, 1.0, 1e-3);
    EXPECT_NEAR(a[5].f, -0.5, 1e-3);
    EXPECT_NEAR(a[6].f, 1.118034 / 0.050, 0.01) << "speed from 0 to 1.118 in 50 ms";

    // A dispatch without a new scan: the same values, so no set.
    d = Dispatch();
    EXPECT_TRUE(d[0].cursorSets.empty());
    EXPECT_TRUE(d[0].blobSets.empty());
    EXPECT_EQ(d[0].alive, (std::vector<int32_t>{session}));
    // Two scans 20 and 30 ms apart on the same line: the velocity is the line's, over all of the last
    // 60 ms and more; the acceleration the change of speed over that span.
    Publish(0, {Touch(3, 0.17f, 0.465f, 0.02f, 0.03f, 0.0005f)}, 20);
    Dispatch();
    Publish(0, {Touch(3, 0.20f, 0.45f, 0.02f, 0.03f, 0.0005f)}, 30);
    d = Dispatch();
    ASSERT_EQ(d[0].cursorSets.size(), 1u);
    EXPECT_NEAR(d[0].cursorSets[0].arguments[4].f, 1.0, 1e-3);
    EXPECT_NEAR(d[0].cursorSets[0].arguments[5].f, -0.5, 1e-3);
    EXPECT_NEAR(d[0].cursorSets[0].arguments[6].f, 1.118034 / 0.100, 0.01);

    // Still: sets until speed and acceleration are 0, then nothing while nothing changes.
    for (size_t sets : {1, 1, 0}) {
        Publish(0, {Touch(3, 0.20f, 0.45f, 0.02f, 0.03f, 0.0005f)}, 60);
        EXPECT_EQ(Dispatch()[0].cursorSets.size(), sets);
    }
    // Only its size changes: the blob's set, not the cursor's.
    Publish(0, {Touch(3, 0.20f, 0.45f, 0.04f, 0.03f, 0.0009f)}, 60);
    d = Dispatch();
    EXPECT_TRUE(d[0].cursorSets.empty());
    ASSERT_EQ(d[0].blobSets.size(), 1u);
    const auto& b = d[0].blobSets[0].arguments;
    const float blob[] = {0.20f, 0.45f, 0, 0.04f, 0.03f, 0.0009f, 0, 0, 0, 0, 0};
    for (size_t k = 0; k < 11; ++k) EXPECT_EQ(b[k + 2].f, blob[k]) << "blob argument " << k + 2;
    EXPECT_EQ(checker.Errors(), std::vector<std::string>{});
}

TEST_F(StandardTuioTest, SessionsNeverRepeatAcrossFramesLiftsAndSilence) {
    std::vector<int32_t> sessions;
    auto sessionOf = [&](int index) { return tuio.SessionOf(index); };
    Publish(0, {Touch(5, 0.2f, 0.2f)}, 0);
    Dispatch();
    sessions.push_back(sessionOf(5));
    // Lifted and down again on the same entry between two dispatches: a new touch all the same.
    Publish(0, {}, 5);
    Publish(0, {Touch(5, 0.7f, 0.7f)}, 5);
    Dispatch();
    sessions.push_back(sessionOf(5));
    // The same identity in another frame.
    Publish(2, {Touch(2 * 48 + 5, 0.2f, 0.2f)}, 10);
    Dispatch();
    sessions.push_back(sessionOf(2 * 48 + 5));
    // Frame 1 goes silent: its touch is withdrawn; when it scans again the touch is a new one.
    gNowUs += 300000;
    table.WithdrawSilentFrames(250000);
    Dispatch();
    EXPECT_EQ(sessionOf(5), 0);
    Publish(0, {Touch(5, 0.7f, 0.7f)}, 0);
    Dispatch();
    sessions.push_back(sessionOf(5));
    for (size_t i = 0; i < sessions.size(); ++i)
        for (size_t j = i + 1; j < sessions.size(); ++j) EXPECT_NE(sessions[i], sessions[j]) << i << " " << j;
    EXPECT_EQ(checker.Errors(), std::vector<std::string>{});
}

TEST_F(StandardTuioTest, OneBundlePerFrameWithItsSource) {
    std::vector<Dispatched> d = Dispatch();
    ASSERT_EQ(d.size(), 1u) << "frame 1 has its bundle from the start";
    EXPECT_EQ(d[0].source, "skyplate:1@host");
    EXPECT_TRUE(d[0].alive.empty());

    Publish(3, {Touch(3 * 48, 0.5f, 0.5f)}, 0);
    d = Dispatch();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].source, "skyplate:4@host");
    EXPECT_EQ(d[1].alive.size(), 1u);
    EXPECT_TRUE(d[0].alive.empty());

    // The frame lifts its touch: its bundles go on, so clients see the touch end.
    Publish(3, {}, 10);
    d = Dispatch();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_TRUE(d[1].alive.empty());
    EXPECT_EQ(checker.Sources(), (std::set<std::string>{"skyplate:1@host", "skyplate:4@host"}));
    EXPECT_EQ(checker.Errors(), std::vector<std::string>{});
}

}  // namespace
}  // namespace skyplate::service::output
