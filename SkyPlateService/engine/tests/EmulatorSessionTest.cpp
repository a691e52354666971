// Whole sessions against the frame emulator (its firmware, scans and virtual driver device) through the
// real device link: what an attached frame gives the system, on both paths.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/engine/tests/SessionHarness.h"
#include "tools/emulator/DriverDevice.h"
#include "tools/emulator/FrameDevice.h"

namespace skyplate::service::engine {

using namespace skyplate::tests;
using namespace testing;
namespace {

using emulator::DriverDevice;
using emulator::FrameDevice;
using emulator::FrameSettings;

class EmulatorSession : public SessionHarness {
protected:
    // Starts the frame device, then the driver device in the same folder, then the session on the
    // frame's socket. Each failure is reported together with its error text.
    void StartFrame(const std::string& options) {
        FrameSettings settings;
        std::string error;
        ASSERT_TRUE(emulator::ParseFrameSpec(options, 0, settings, error)) << error;
        frame_ = std::make_unique<FrameDevice>(settings, folder_.Path());
        ASSERT_TRUE(frame_->Start(error)) << error;
        driver_ = std::make_unique<DriverDevice>(folder_ / "driver", folder_ / "driver.log");
        ASSERT_TRUE(driver_->Start(error)) << error;
        StartSessionOn(frame_->SocketPath());
    }
    void Finger(double x, double y) {
        // Always uses finger 1 with size 10, so each call moves the same single finger.
        frame_->EditFingers([&](emulator::FingerSet& fingers, long) { fingers.Put(1, x, y, 10); });
    }
    void LiftFingers() {
        frame_->EditFingers([](emulator::FingerSet& fingers, long) { fingers.LiftAll(); });
    }
    int RequestCount(uint8_t identifier) {
        int count = 0;
        // Counts the host requests whose second byte is the identifier. Reports of one byte or
        // fewer are skipped.
        for (const emulator::HostRequest& request : frame_->HostRequests())
            if (request.report.size() > 1 && request.report[1] == identifier) ++count;
        return count;
    }
    // The first driver line that starts with the text; empty when none came within the time.
    std::string DriverLine(const std::string& start, unsigned timeoutMs = 3000) {
        std::string found;
        WaitUntil(
            [&] {
                for (const std::string& line : driver_->Lines())
                    if (line.rfind(start, 0) == 0) return !(found = line).empty();
                return false;
            },
            timeoutMs);
        return found;
    }

    std::unique_ptr<DriverDevice> driver_;  // destroyed after the frame, before the session's context
    std::unique_ptr<FrameDevice> frame_;
};

// Item 23 of a frame whose active area spans 10 % to 90 % of its beams, in hexadecimal.
std::string InsetCalibrationHex() {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    // Nine points on a 3 × 3 grid at fractions 0.1, 0.5 and 0.9, with x varying fastest, for 72
    // hex digits in all. For example, 65535 × 0.1 = 6553.5 truncates to 6553 = 0x1999, which is
    // written as "9919".
    for (int i = 0; i < 9; ++i) {
        for (double fraction : {0.1 + 0.4 * (i % 3), 0.1 + 0.4 * (i / 3)}) {
            const unsigned value = static_cast<unsigned>(65535 * fraction);
            for (unsigned byte : {value & 0xFFu, value >> 8})  // little-endian
                hex += {kDigits[byte >> 4], kDigits[byte & 0xF]};
        }
    }
    return hex;
}

TEST_F(EmulatorSession, InfraredFrameGivesCalibratedTouchesAndContactReports) {
    StartFrame("preset=A21,nvm23=" + InsetCalibrationHex());
    ASSERT_TRUE(WaitArmed());
    EXPECT_EQ(frame_->Status().mode, 3);  // switched from hardware mode
    EXPECT_TRUE(frame_->Status().watchdogOn);

    // The calibrated area runs from 0.1 to 0.9, so (0.3 - 0.1) / 0.8 = 0.25 and (0.62 - 0.1) / 0.8
    // = 0.65. The 0.02 tolerance allows for that mapping.
    Finger(0.3, 0.62);  // 25 % and 65 % of the calibrated area
    ASSERT_TRUE(WaitUntil([] { return !AliveTouches().empty(); }, 3000));
    const auto touches = AliveTouches();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_NEAR(touches[0].second.x, 0.25, 0.02);
    EXPECT_NEAR(touches[0].second.y, 0.65, 0.02);
    // The driver line must carry the identifier of the touch the session reported, so the contact
    // path and the touch list agree.
    const std::string down = DriverLine("contacts count=1 down:" + std::to_string(touches[0].first) + ":");
    EXPECT_FALSE(down.empty());

    LiftFingers();
    EXPECT_TRUE(WaitUntil([] { return AliveTouches().empty(); }, 3000));
    EXPECT_FALSE(DriverLine("contacts count=1 up:" + std::to_string(touches[0].first) + ":").empty());
    // Fed every 500 ms while scans flow, well within the frame's 1500 ms.
    EXPECT_TRUE(WaitUntil([&] { return frame_->Status().feeds >= 1; }, 3000));
}

// With mouse=1 and win7=0, the driver is expected to receive mouse lines: a left-button report
// while the finger is down and a no-button report at the same x after the lift.
TEST_F(EmulatorSession, CameraFrameGivesTouchesAndAMouseClick) {
    StartFrame("preset=CAM55,mouse=1,win7=0");
    ASSERT_TRUE(WaitArmed());
    EXPECT_FALSE(log_.Contains("MTMain Entry"));

    Finger(0.5, 0.25);
    ASSERT_TRUE(WaitUntil([] { return !AliveTouches().empty(); }, 3000));
    const auto touches = AliveTouches();
    ASSERT_EQ(touches.size(), 1u);
    // These tolerances are much tighter than in the infrared test, because no inset calibration is
    // applied on this path.
    EXPECT_NEAR(touches[0].second.x, 0.5, 1e-3);
    EXPECT_NEAR(touches[0].second.y, 0.25, 1e-3);
    EXPECT_FALSE(DriverLine("mouse buttons=left x=1638").empty());

    LiftFingers();
    EXPECT_TRUE(WaitUntil([] { return AliveTouches().empty(); }, 3000));
    EXPECT_FALSE(DriverLine("mouse buttons=none x=1638").empty());
}

// running must already be 0 when Stop returns. The frame must then see exactly one reset request
// and restart once.
TEST_F(EmulatorSession, StopWhileArmedResetsTheFrame) {
    StartFrame("preset=A21,reboot=300");
    ASSERT_TRUE(WaitArmed());
    context_.sessionThread->Stop();
    EXPECT_EQ(context_.running, 0);
    EXPECT_TRUE(WaitUntil([&] { return RequestCount(protocol::PACKET_IDEN_RESET) == 1; }, 2000));
    EXPECT_TRUE(WaitUntil([&] { return frame_->Status().restarts == 1; }, 2000));
}

// Setting configEvent ends the session with a reboot request of 100 ms and sends no reset, unlike
// an explicit stop.
TEST_F(EmulatorSession, CameraConfigurationChangeEndsTheSessionForAShortReboot) {
    StartFrame("preset=CAM55");
    ASSERT_TRUE(WaitArmed());
    ZelSource::ZelEvtSet(context_.configEvent);
    ASSERT_TRUE(WaitEnded());
    EXPECT_EQ(context_.rebootRequested, 1);
    EXPECT_EQ(context_.rebootDelay, 100u);
    EXPECT_EQ(RequestCount(protocol::PACKET_IDEN_RESET), 0);
}

}  // namespace
}  // namespace skyplate::service::engine
