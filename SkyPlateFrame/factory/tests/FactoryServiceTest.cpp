// Factory reset and orientation sync through the running service to emulated frames: the blocks and
// items that arrive in the frame, command 6 re-reading it, and the service turning touches once the
// display's orientation is stored.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

#include "Protocol/NvmItems.h"
#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateFrame/factory/FactoryReset.h"
#include "SkyPlateFrame/factory/OrientationSync.h"
#include "SkyPlateFrame/requests/tests/EmulatorRequests.h"
#include "ZelSource/platform/clock.h"
#include "tests/integration/ServiceFixture.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"

namespace skyplate::frame {
namespace {

using namespace skyplate::protocol;
using namespace skyplate::tests;
using integration::FrameIdentifier;
using skyplate::tests::OutputCapture;
using skyplate::tests::ScopedLogSettings;
using testing::WrittenBlocks;

class FactoryService : public integration::ServiceWithFrames {
protected:
    // Counts how often frame n's session has started reading the frame; the count rises with each
    // re-read.
    long SessionReads(int n) { return testing::SessionStarts(*emulator_, n); }
    // Runs what and waits until the session of frame n has read the frame again (command 6).
    template <class What>
    void AndSessionRereads(int n, What what) {
        // The count is taken before what() runs, so a re-read that happens during it still counts.
        // A count taken afterwards could miss a fast re-read and time out after 5000 ms.
        const long before = SessionReads(n);
        what();
        ASSERT_TRUE(WaitUntil([&] { return SessionReads(n) > before; }, 5000))
            << "no re-read after command 6; " << service_->DescribeEnd();
    }
};

TEST_F(FactoryService, ResetKeepsMouseModeTurnsWindowsTouchOnWhenBothAreOffAndClearsCalibration) {
    // Two emulated frames: frame 0 has mouse mode on, TUIO off and a right-click delay of 3100.
    // Frame 1 has both touch modes off and a preset item 23.
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7,mouse=1,win7=0,tuiotcp=0,tuioudp=0,rclickdelay=3100",
                                      "preset=E65-7,mouse=0,win7=0,nvm23=0100020003000400"}));
    struct Case {
        int frame;
        int32_t mouse, win7;
    };
    // Each case is {frame, expected mouse, expected win7}. Frame 0 keeps mouse 1 and win7 0; frame
    // 1 had both off and so gets win7 1.
    for (Case c : {Case{0, 1, 0}, Case{1, 0, 1}}) {
        SCOPED_TRACE(c.frame);
        // The frame is selected before its sent log is cleared and before the reset goes out
        // through RpcSender().
        ASSERT_TRUE(testing::SelectWhenAccessible(FrameIdentifier(c.frame)));
        const std::string at = "@" + std::to_string(c.frame) + " ";
        // Clearing the frame's record of sent requests is what lets each check below expect
        // exactly one written block of each kind.
        Emulate(at + "sent clear");
        // The reset runs inside AndSessionRereads, so command 6 at its end must make the session
        // read the frame again. Otherwise the test stops here with the service's description.
        ASSERT_NO_FATAL_FAILURE(AndSessionRereads(c.frame, [] {
            SoftwareModeBlock softwareMode;
            EffectsBlock effects;
            CalibrationBlock calibration;
            EXPECT_TRUE(RunFactoryReset(RpcSender(), {softwareMode, effects, calibration}));
        }));

        // "sent" speaks of frame 0; ask the frame by its own number.
        auto sent = [&](auto block, int id) { return WrittenBlocks<decltype(block)>(*emulator_, id, c.frame); };
        const auto modes = sent(SoftwareModeBlock{}, PACKET_IDEN_SET_SOFTWARE_MODE_INFO);
        ASSERT_EQ(modes.size(), 1u);
        EXPECT_EQ(modes[0].mouseEnabled, c.mouse);
        EXPECT_EQ(modes[0].win7Mode, c.win7);
        EXPECT_EQ(modes[0].udpPort, 3333);
        EXPECT_EQ(modes[0].tcpPort, 3000);
        EXPECT_EQ(modes[0].tuioTcpMode, 1);
        EXPECT_EQ(modes[0].tuioUdpMode, 1);
        const auto effects = sent(EffectsBlock{}, PACKET_IDEN_SET_EFFECTS);
        ASSERT_EQ(effects.size(), 1u);
        // 2000 replaces the 3100 that frame 0 started with, and is expected on both frames.
        EXPECT_EQ(effects[0].rightClickDelay, 2000);
        const auto corners = sent(CalibrationBlock{}, PACKET_IDEN_SET_CALIBRATION);
        ASSERT_EQ(corners.size(), 1u);
        EXPECT_EQ(corners[0].enable, 0);
        // Two item writes are expected, pen configuration first and point calibration second, the
        // same order as against the scripted frame.
        const auto items = sent(NvmItemRecord{}, PACKET_IDEN_WRITE_NVM);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].item, uint32_t{NVM_INDEX_PEN_CFG});
        EXPECT_EQ(items[1].item, uint32_t{NVM_INDEX_CALIBRATION});
        EXPECT_FALSE(items[1].DataAs<PointCalibrationItem>()->IsCalibrated());
    }
}

// The frame starts with nvm18 absent, and the first sync is expected to write a valid
// OrientationItem and log a single update line.
TEST_F(FactoryService, OrientationReachesTheFrameAndTheServiceTurnsTouches) {
    // Touches are turned only in mouse mode (Windows touch reports carry the display's own mapping).
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7,mouse=1,win7=0,nvm18=absent"}));
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(1));
    OscdumpReader oscdump;
    // Waiting for the first bundle ensures the reader is receiving before any touch is put down. A
    // missing touch later then cannot come from the reader starting late.
    ASSERT_TRUE(oscdump.WaitForFirstBundle());
    ASSERT_TRUE(testing::SelectWhenAccessible(FrameIdentifier(0)));
    Emulate("sent clear");

    // The display orientation handed to SyncOrientation through its callback; the test changes it
    // between syncs.
    std::atomic<int> display{0};
    // lastCheck lives in the mutable lambda, so it persists between calls and the check interval
    // applies across them.
    auto sync = [&, lastCheck = uint32_t{0}](uint32_t now) mutable {
        SyncOrientation(RpcSender(), lastCheck, now, [&] { return display.load(); });
    };
    // Starts from the real tick count. Each later call adds exactly kOrientationCheckIntervalMs,
    // so every sync is due without sleeping through the interval.
    uint32_t now = ZelSource::ZelTickCount();
    {
        ScopedLogSettings log(true, 0, ZelSource::LOG_TO_DEBUGGER);
        OutputCapture debugger(STDERR_FILENO);
        sync(now);
        const std::string lines = debugger.Finish();
        EXPECT_EQ(CountLinesWith(lines, "Information - update orientation 0"), 1u) << lines;
    }
    auto written = WrittenBlocks<NvmItemRecord>(*emulator_, PACKET_IDEN_WRITE_NVM);
    ASSERT_EQ(written.size(), 1u);
    ASSERT_TRUE(written[0].DataAs<OrientationItem>());
    EXPECT_TRUE(written[0].DataAs<OrientationItem>()->IsValid());
    EXPECT_EQ(written[0].DataAs<OrientationItem>()->orientation, 0);

    // Unchanged: the read, and nothing else (no write, no command 6).
    ASSERT_TRUE(testing::SelectWhenAccessible(FrameIdentifier(0)));
    Emulate("sent clear");
    const long readsBefore = SessionReads(0);
    // Stored and displayed orientation are both still 0, so this sync is expected to read the item
    // and stop there.
    sync(now += kOrientationCheckIntervalMs);
    EXPECT_GE(emulator_->RequestCount(0, PACKET_IDEN_READ_NVM), 1);
    // A second's pause gives any write or re-read time to show before checking that none happened.
    // The emulator's count query must answer ok 0 and the session count must not have moved.
    usleep(1000 * 1000);
    EXPECT_EQ(emulator_->Command("count 50"), "ok 0");
    EXPECT_EQ(SessionReads(0), readsBefore);

    // The display turns a quarter: the frame stores it, the session re-reads and turns the touch.
    display = 1;
    // Display 1 differs from the stored 0, so the sync writes orientation 1 and command 6 makes
    // the session re-read it.
    ASSERT_NO_FATAL_FAILURE(AndSessionRereads(0, [&] { sync(now += kOrientationCheckIntervalMs); }));
    written = WrittenBlocks<NvmItemRecord>(*emulator_, PACKET_IDEN_WRITE_NVM);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].DataAs<OrientationItem>()->orientation, 1);

    ASSERT_TRUE(testing::SelectWhenAccessible(FrameIdentifier(0)));
    Emulate("put 1 0.25 0.75");
    // The touch put at (0.25, 0.75) must appear within 0.03 of (0.25, 0.25) in some OSC frame
    // within 5000 ms.
    const bool turned = WaitUntil([&] { return AnyTouchNear(oscdump.Frames(), 0.25, 0.25, 0.03); }, 5000);
    // The touch is lifted before the expectation, so it is not left down whatever the outcome.
    Emulate("lift all");
    EXPECT_TRUE(turned) << "a touch at (0.25, 0.75) turned a quarter shows at (0.25, 0.25)";
}

}  // namespace
}  // namespace skyplate::frame
