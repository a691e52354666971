// Sessions against an emulated frame through the real device link: the firmware checks and the path they
// choose, the frame's blocks and items, the configuration event, a frame pulled out, a stop, the watchdog
// and the camera frame's sleep.
#include <gtest/gtest.h>

#include "Protocol/NvmItems.h"
#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/engine/tests/SessionHarness.h"

namespace skyplate::service::engine {

using namespace skyplate::tests;
using namespace testing;
namespace {

using namespace protocol;

// Ending checks for the session tests. A reboot delay of 0 means the session must end with no
// reboot requested.
class Session : public ScriptedSession {
protected:
    // The session ended on its own with this reboot request, and left the packet server configuring.
    void ExpectEndedWithReboot(unsigned delayMs, unsigned timeoutMs = 5000) {
        // ASSERT stops the helper here, so a session that never ends is not then checked for
        // reboot fields.
        ASSERT_TRUE(WaitEnded(timeoutMs));
        EXPECT_EQ(context_.rebootRequested, delayMs ? 1 : 0);
        if (delayMs) {
            EXPECT_EQ(context_.rebootDelay, delayMs);
        }
        // After the session ends, the packet server must be back in configuring state:
        // multi-access off and fast replies on, the opposite of WaitArmed.
        EXPECT_EQ(context_.packetServer->multiAccess, 0);
        EXPECT_EQ(context_.packetServer->fastReply, 1);
        EXPECT_TRUE(log_.Contains("MTMain Exit"));
    }
};

TEST_F(Session, Firmware19IsRefusedWithATenSecondReboot) {
    FrameSettings setup = InfraredFrame();
    // Version 19 is below the lowest accepted version, so the session refuses the frame before
    // asking for the support block or the info.
    setup.config.firmwareVersion = 19;
    StartSession(setup);
    ExpectEndedWithReboot(10000);
    EXPECT_TRUE(
        log_.Contains("Exception - Only support version(s) which above 2.0,Please download the old version "
                      "SkyPlateSetup "));
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_GET_MIN_SUPPORT), 0);
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_GET_INFO), 0);
}

// InfraredFrame's version 25 makes the session skip the support request. The config event handed
// to the context must also end up bound to the packet server.
TEST_F(Session, Firmware25RunsTheInfraredPathWithoutAskingForSupport) {
    StartSession(InfraredFrame());
    ASSERT_TRUE(WaitArmed());
    EXPECT_TRUE(log_.Contains("Information - Old fashion mode"));
    EXPECT_TRUE(log_.Contains("Information - MTMain Entry"));
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_GET_MIN_SUPPORT), 0);
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_WATCHDOG_ON), 1);
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_WAKE), 1);
    EXPECT_EQ(context_.packetServer->configEvent.load(), context_.configEvent);
    EXPECT_TRUE(log_.Contains("Binding cfg-event to current device"));
}

TEST_F(Session, Firmware26NamingInfraredRunsTheInfraredPathAfterOneSupportRequest) {
    FrameSettings setup = InfraredFrame();
    // Raising the version to 26 adds exactly one support request, yet the frame still follows the
    // infrared path.
    setup.config.firmwareVersion = 26;
    StartSession(setup);
    ASSERT_TRUE(WaitArmed());
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_GET_MIN_SUPPORT), 1);
    EXPECT_TRUE(log_.Contains("The driver minSupport for current firmware was 2.0"));
    EXPECT_TRUE(log_.Contains("MTMain Entry"));
}

TEST_F(Session, Firmware26NamingCameraRunsTheCameraPath) {
    StartSession(CameraFrame());
    ASSERT_TRUE(WaitArmed());
    EXPECT_FALSE(log_.Contains("MTMain Entry"));
    EXPECT_TRUE(log_.Contains("Current firmware camera:CAM-2:1920x1080 with mini-version support 2.000000"));
    EXPECT_TRUE(
        log_.Contains("Mouse Configuration - RClick:1, RClick Delay:1500, RClick Range:1.500000, DClick Delay:500"));
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_GET_CONFIG), 1);
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_WATCHDOG_ON), 1);
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_WAKE), 1);
    // The camera path reads its configuration once and issues two NVM reads, not the infrared
    // path's set.
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_READ_NVM), 2);  // the pen item and the orientation
}

TEST_F(Session, FirmwareNeedingANewerHostIsRefused) {
    FrameSettings setup = CameraFrame();
    // Because 21 is greater than the driver version 20 that SetUpTestSuite reports, the frame is
    // refused with a ten-second reboot.
    setup.support.minimumHostVersion = 21;  // the driver version is 20
    StartSession(setup);
    ExpectEndedWithReboot(10000);
    EXPECT_TRUE(log_.Contains("This firmware won't be able to running on currrent driver verion"));
}

TEST_F(Session, FrameInAnotherModeIsSwitchedToSoftwareMode) {
    FrameSettings setup = InfraredFrame();
    // Start mode 1 is logged as hardware mode. The session then sends exactly one switch request,
    // whose first payload byte is 3.
    setup.startMode = 1;
    StartSession(setup);
    ASSERT_TRUE(WaitArmed());
    EXPECT_TRUE(log_.Contains("Current SkyPlate mode : Hardware-Mode "));
    EXPECT_TRUE(log_.Contains("Forcibly set to software mode "));
    const auto switches = frame_.RequestPayloads(PACKET_IDEN_SWITCH_MODE);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0][0], 3);
}

TEST_F(Session, CameraFrameThatDoesNotSwitchModeIsRebootedAfterTenSeconds) {
    FrameSettings setup = CameraFrame();
    setup.startMode = 1;
    // Silencing the switch request makes the mode change time out. The end wait is therefore
    // stretched to 8000 ms, and the software-mode info is never requested.
    frame_.Silence(PACKET_IDEN_SWITCH_MODE);
    StartSession(setup);
    ExpectEndedWithReboot(10000, 8000);  // the switch is given up after 4000 ms
    EXPECT_TRUE(log_.Contains("Exception - Set mode failed"));
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_GET_SOFTWARE_MODE_INFO), 0);
}

TEST_F(Session, UnconfiguredFrameIsRebootedAfterFiveSeconds) {
    FrameSettings setup = InfraredFrame();
    // An LCD size of 0 reads as unconfigured, and the session asks for a five-second reboot
    // without sending a reset.
    setup.config.lcdSize = 0;
    StartSession(setup);
    ExpectEndedWithReboot(5000);
    EXPECT_TRUE(log_.Contains("Exception - Device unconfigured!"));
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_RESET), 0);

    // The device loop's restart after the delay: the same context, the same thread object.
    context_.rebootRequested = 0;
    StartDeviceSession(context_);
    ExpectEndedWithReboot(5000);
    EXPECT_EQ(log_.Count("Exception - Device unconfigured!"), 2);
}

TEST_F(Session, InvalidNvmItemsFallBackAndTheSessionGoesOn) {
    FrameSettings setup = InfraredFrame();
    std::string error;
    // The orientation is set to 2 in the settings, but spoiling its item below makes the session
    // log Orientation 0 instead.
    ASSERT_TRUE(emulator::ApplyFrameOption(setup, "orientation", "2", error)) << error;
    // Each item is spoiled before StartSession, so Script reapplies the spoil to the firmware it
    // builds.
    frame_.SpoilNvmItem(NVM_INDEX_FRAME_BOX_MODLE);
    frame_.SpoilNvmItem(NVM_INDEX_CALIBRATION);
    frame_.SpoilNvmItem(NVM_INDEX_ORIENTATION);
    StartSession(setup);
    ASSERT_TRUE(WaitArmed());
    EXPECT_TRUE(log_.Contains("Invalid nvm item for NVM_INDEX_FRAME_BOX_MODLE"));
    EXPECT_TRUE(log_.Contains("Invalid nvm item for NVM_INDEX_CALIBRATION"));
    EXPECT_TRUE(log_.Contains("Invalid nvm item for index 18"));
    EXPECT_TRUE(log_.Contains("Information - Orientation 0"));
    EXPECT_TRUE(log_.Contains("Calibration Default "));
}

TEST_F(Session, UnansweredCalibrationItemIsLoggedAndTheSessionGoesOn) {
    // An unanswered calibration read costs a timeout before the session goes on, so arming is
    // given 8000 ms instead of the default 5000.
    frame_.SilenceNvmItem(NVM_INDEX_CALIBRATION);
    StartSession(InfraredFrame());
    ASSERT_TRUE(WaitArmed(8000));
    EXPECT_TRUE(log_.Contains("Exception - failure to get response for NVM_INDEX_CALIBRATION"));
}

TEST_F(Session, UnansweredRequestWhileConfiguringEndsTheSessionWithoutReboot) {
    // Unlike calibration, an unanswered orientation read ends the session. It ends with reboot
    // delay 0, before the watchdog is ever switched on.
    frame_.SilenceNvmItem(NVM_INDEX_ORIENTATION);
    StartSession(InfraredFrame());
    ExpectEndedWithReboot(0, 8000);  // the item is given up after 4000 ms
    EXPECT_TRUE(log_.Contains("Exception - Get response failed"));
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_WATCHDOG_ON), 0);
}

TEST_F(Session, ConfigurationChangeReadsTheInfraredFrameAgainInTheSameThread) {
    StartSession(InfraredFrame());
    ASSERT_TRUE(WaitArmed());
    // The read count is recorded before the event fires, so exactly one more configuration read
    // can be checked afterwards.
    const int configReads = frame_.RequestCount(PACKET_IDEN_GET_CONFIG);
    ZelSource::ZelEvtSet(context_.configEvent);
    // On the infrared path the event makes the same thread read the frame again. A second wake
    // request marks that pass, so the test waits for it before the second WaitArmed.
    ASSERT_TRUE(WaitForRequestCount(PACKET_IDEN_WAKE, 2));
    ASSERT_TRUE(WaitArmed());
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_GET_CONFIG), configReads + 1);
    EXPECT_EQ(log_.Count("Information - MTMain Entry"), 2);
    EXPECT_TRUE(log_.Contains("Device Configuration Changed"));
    EXPECT_EQ(context_.running, 1);
    EXPECT_EQ(context_.rebootRequested, 0);
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_RESET), 0);
    // The event is consumed after handling: a wait with no timeout returns 0.
    EXPECT_EQ(ZelSource::ZelEvtWait(context_.configEvent, 0), 0);
}

TEST_F(Session, ConfigurationChangeEndsTheCameraSessionWithAShortReboot) {
    StartSession(CameraFrame());
    ASSERT_TRUE(WaitArmed());
    // On the camera path, the same event ends the session with a 100 ms reboot instead of an
    // in-thread reread.
    ZelSource::ZelEvtSet(context_.configEvent);
    ExpectEndedWithReboot(100);
    EXPECT_TRUE(log_.Contains("Device Configuration Changed"));
    EXPECT_EQ(ZelSource::ZelEvtWait(context_.configEvent, 0), 0);
}

TEST_F(Session, PulledOutFrameEndsTheSessionWithoutReset) {
    StartSession(InfraredFrame());
    ASSERT_TRUE(WaitArmed());
    // After the frame is pulled out, the session ends with no reboot and no reset log, since no
    // frame is left to reset.
    frame_.PullOut();
    ExpectEndedWithReboot(0);
    EXPECT_TRUE(log_.Contains("Device has pulled out"));
    EXPECT_FALSE(log_.Contains("Reset device! "));
}

TEST_F(Session, StopWhileArmedResetsTheInfraredFrame) {
    StartSession(InfraredFrame());
    ASSERT_TRUE(WaitArmed());
    // Stop has already cleared running when it returns. The reset request, however, only reaches
    // the frame later, so the test waits for it.
    context_.sessionThread->Stop();
    EXPECT_EQ(context_.running, 0);
    EXPECT_TRUE(WaitForRequestCount(PACKET_IDEN_RESET, 1));
    EXPECT_TRUE(log_.Contains("Information - Reset device! "));
    EXPECT_EQ(context_.packetServer->multiAccess, 0);
}

TEST_F(Session, WatchdogIsFedWhenItsIntervalHasPassed) {
    StartSession(InfraredFrame());
    ASSERT_TRUE(WaitArmed());
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_FEED_WATCHDOG), 0);
    // An offset of 600 ms makes the session clock read past the infrared feed interval. The scan
    // that follows gives the session something to handle while the clock reads ahead.
    sessionClockAhead = 600;  // more than the infrared path's 500 ms
    SendScan(EmulatedFrame::Message(59, 0));
    EXPECT_TRUE(WaitForRequestCount(PACKET_IDEN_FEED_WATCHDOG, 1));
    EXPECT_TRUE(log_.Contains("Feed the watchdog"));
}

// A camera touch packet: two blocks, the count and 9-byte records.
EmulatedFrame::Message CameraPacket(int count, uint16_t x = 0, uint16_t y = 0) {
    // The 118 bytes hold the count byte plus up to 13 records of 9 bytes each (1 + 9 × 13 = 118).
    // Each record holds an id byte, x, y and two 16-bit size fields of 300.
    EmulatedFrame::Message packet(118, 0);
    packet[0] = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        uint8_t* at = packet.data() + 1 + 9 * i;
        at[0] = static_cast<uint8_t>(i);
        WriteU16(at + 1, x);
        WriteU16(at + 3, y);
        WriteU16(at + 5, 300);
        WriteU16(at + 7, 300);
    }
    return packet;
}

TEST_F(Session, IdleCameraFrameSleepsOnceAndWakesAtTheNextTouch) {
    StartSession(CameraFrame());
    ASSERT_TRUE(WaitArmed());
    // An empty packet starts the idle time, which shows up as a nonzero idleSince.
    SendScan(CameraPacket(0));  // idle from now on
    ASSERT_TRUE(WaitUntil([&] { return context_.idleSince != 0; }, 2000));
    // At 599 × 1000 ms ahead the frame stays awake. At 601 × 1000 ms it passes the sleep point,
    // and three more empty scans still yield exactly one sleep request.
    sessionClockAhead = 599 * 1000;
    SendScan(CameraPacket(0));
    sessionClockAhead = 601 * 1000;
    for (int i = 0; i < 3; ++i) SendScan(CameraPacket(0));
    ASSERT_TRUE(WaitForRequestCount(PACKET_IDEN_SLEEP, 1));
    ASSERT_TRUE(WaitUntil([&] { return context_.sleeping == 1; }, 2000));
    EXPECT_TRUE(log_.Contains(" No touches over 60"));

    // A single contact at (1000, 1000) wakes the firmware with a second wake request and clears
    // both sleeping and idleSince.
    SendScan(CameraPacket(1, 1000, 1000));
    ASSERT_TRUE(WaitForRequestCount(PACKET_IDEN_WAKE, 2));
    EXPECT_TRUE(WaitUntil([&] { return context_.sleeping == 0 && context_.idleSince == 0; }, 2000));
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_SLEEP), 1);
    EXPECT_TRUE(log_.Contains("Waking firmware up"));
}

}  // namespace
}  // namespace skyplate::service::engine
