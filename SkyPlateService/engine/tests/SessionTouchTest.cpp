// A frame's touches through a whole session: raw scans from the emulated frame over the real device link,
// the core computing them, and the result in the touch table and on the emulated driver device.
#include <gtest/gtest.h>

#include <vector>

#include "Protocol/ByteCodec.h"
#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/engine/tests/SessionHarness.h"
#include "Tessellor/model/FingerPayload.h"

namespace skyplate::service::engine {

using namespace skyplate::tests;
using namespace testing;
namespace {

using namespace protocol;
using tessellor::model::BeamModel;
using tessellor::model::Finger;

class SessionTouches : public ScriptedSession {
protected:
    // The model the session decodes the scans of InfraredFrame() with.
    BeamModel model_{emulator::EffectiveModel(InfraredFrame())};

    // Sends scans with the fingers until the condition holds; at most about two seconds of scans.
    bool ScanUntil(const std::vector<Finger>& fingers, const std::function<bool()>& condition) {
        std::vector<uint8_t> payload;
        tessellor::model::FingerPayload(model_, fingers, payload);
        for (int scan = 0; scan < 200; ++scan) {
            SendScan(payload);
            if (WaitUntil(condition, 10)) return true;
        }
        return false;
    }
};

// Where a frame whose active area spans 10 % to 90 % of its beams measured the nine targets.
PointCalibrationItem InsetCalibration() {
    PointCalibrationItem item;
    for (int i = 0; i < 9; ++i)
        item.points[i] = {static_cast<uint16_t>(65535 * (0.1 + 0.4 * (i % 3))),
                          static_cast<uint16_t>(65535 * (0.1 + 0.4 * (i / 3)))};
    return item;
}

TEST_F(SessionTouches, InfraredFrameGivesTrackedCalibratedTouchesAndContactReports) {
    FrameSettings setup = WithNvmItem(InfraredFrame(), NVM_INDEX_CALIBRATION, InsetCalibration());
    setup.config.firmwareVersion = 26;
    setup.softwareMode.win7Mode = 1;
    ASSERT_TRUE(driver_.PlugIn());
    StartSession(setup);
    ASSERT_TRUE(WaitArmed());

    // A finger where the beams see 30 % across and 62 % down: 25 % and 65 % of the calibrated area.
    const std::vector<Finger> finger = {{{0.3, 0.62}, 10.0}};
    ASSERT_TRUE(ScanUntil(finger, [] { return !AliveTouches().empty(); }));
    const auto touches = AliveTouches();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_LT(touches[0].first, 48);  // slot 0
    EXPECT_EQ(touches[0].second.identifier, touches[0].first);
    EXPECT_NEAR(touches[0].second.x, 0.25, 0.02);
    EXPECT_NEAR(touches[0].second.y, 0.65, 0.02);

    ASSERT_TRUE(WaitUntil([&] { return !driver_.ContactReports().empty(); }, 2000));
    const ContactReport first = driver_.ContactReports().front();
    ASSERT_EQ(first.count, 1);
    EXPECT_EQ(first.items[0].status, 7);
    EXPECT_EQ(first.items[0].identifier, touches[0].first);
    EXPECT_NEAR(first.items[0].x, 0.25 * 32767, 0.02 * 32767);

    // The finger leaves: the touch goes from the table and is lifted once on the driver device.
    ASSERT_TRUE(ScanUntil({}, [] { return AliveTouches().empty(); }));
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const ContactReport& report : driver_.ContactReports())
                if (!report.items.empty() && report.items[0].status == 4) return true;
            return false;
        },
        2000));
}

TEST_F(SessionTouches, InfraredSessionEndClearsTheFramesTouches) {
    StartSession(InfraredFrame());
    ASSERT_TRUE(WaitArmed());
    ASSERT_TRUE(ScanUntil({{{0.5, 0.5}, 10.0}}, [] { return !AliveTouches().empty(); }));
    frame_.PullOut();
    ASSERT_TRUE(WaitEnded());
    EXPECT_TRUE(AliveTouches().empty());
}

EmulatedFrame::Message CameraPacket(uint8_t identity, uint16_t x, uint16_t y) {
    EmulatedFrame::Message packet(118, 0);
    packet[0] = 1;
    packet[1] = identity;
    WriteU16(packet.data() + 2, x);
    WriteU16(packet.data() + 4, y);
    WriteU16(packet.data() + 6, 655);
    WriteU16(packet.data() + 8, 981);
    return packet;
}

TEST_F(SessionTouches, CameraFrameGivesTouchesAndMouseReports) {
    FrameSettings setup = CameraFrame();
    setup.softwareMode.mouseEnabled = 1;
    ASSERT_TRUE(driver_.PlugIn());
    context_.slot = 1;
    StartSession(setup);
    ASSERT_TRUE(WaitArmed());

    SendScan(CameraPacket(3, 16383, 8191));
    SendScan(CameraPacket(3, 16383, 8191));
    ASSERT_TRUE(WaitUntil([] { return !AliveTouches().empty(); }, 2000));
    const auto touches = AliveTouches();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0].first, 48 + 3);
    EXPECT_NEAR(touches[0].second.x, 0.5, 1e-3);
    EXPECT_NEAR(touches[0].second.y, 0.25, 1e-3);
    EXPECT_NEAR(touches[0].second.width, 0.02, 1e-3);

    EmulatedFrame::Message empty(118, 0);
    SendScan(empty);
    ASSERT_TRUE(WaitUntil([] { return AliveTouches().empty(); }, 2000));
    ASSERT_TRUE(WaitUntil([&] { return driver_.MouseReports().size() >= 3; }, 2000));
    const std::vector<MouseReport> expected = {{1, 16383, 8191}, {1, 16383, 8191}, {0, 16383, 8191}};
    EXPECT_EQ(driver_.MouseReports(), expected);
    EXPECT_TRUE(driver_.ContactReports().empty());
}

}  // namespace
}  // namespace skyplate::service::engine
