// The Reset button and the orientation sync as the main window runs them, against the running service
// and emulated frames: the question decides whether anything is sent, and the main window's monitor
// thread keeps the frame's orientation item in step with the display, which the service then applies to
// its touches.
//
// Xvfb cannot rotate its screen (its one RandR output offers only the normal rotation), so the display
// turns here through SetDisplayOrientationSource; DisplayOrientationTest reads the real Xvfb output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

#include "Protocol/NvmItems.h"
#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateFrame/factory/DisplayOrientation.h"
#include "SkyPlateFrame/factory/ResetToFactory.h"
#include "SkyPlateFrame/main/MainWindowModel.h"
#include "SkyPlateFrame/requests/tests/EmulatorRequests.h"
#include "SkyPlateFrame/window/tests/ToolkitEnvironment.h"
#include "tests/integration/ServiceFixture.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"

namespace skyplate::frame {
namespace {

using namespace skyplate::protocol;
using namespace skyplate::tests;
using integration::FrameIdentifier;
using testing::WrittenBlocks;

::testing::Environment* const kToolkit = ::testing::AddGlobalTestEnvironment(new testing::ToolkitEnvironment);

class MainWindowParts : public integration::ServiceWithFrames {
protected:
    void SetUp() override {
        if (!testing::ToolkitStarted()) GTEST_SKIP() << "needs an X display (label display: run under xvfb-run)";
        ServiceWithFrames::SetUp();
        RegisterFactoryParts(ProgramHooks());
    }
    void TearDown() override {
        SetDisplayOrientationSource(nullptr);
        ServiceWithFrames::TearDown();
    }
    long SessionReads(int n) { return testing::SessionStarts(*emulator_, n); }
    // The orientation items that frame 0 got written.
    std::vector<OrientationItem> OrientationWrites() {
        std::vector<OrientationItem> written;
        for (const NvmItemRecord& record : WrittenBlocks<NvmItemRecord>(*emulator_, PACKET_IDEN_WRITE_NVM))
            if (record.item == NVM_INDEX_ORIENTATION && record.DataAs<OrientationItem>())
                written.push_back(*record.DataAs<OrientationItem>());
        return written;
    }
};

TEST_F(MainWindowParts, ResetAsksFirstAndResetsOnlyOnYes) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7,mouse=0,win7=0,tuioudp=0,rclickdelay=3000"}));
    MainWindowModel mainWindow(false);
    ASSERT_TRUE(testing::SelectWhenAccessible(FrameIdentifier(0)));
    Emulate("sent clear");

    int asked = 0;
    std::vector<ResetOutcome> told;
    const auto tell = [&](wxWindow*, ResetOutcome outcome) { told.push_back(outcome); };
    ResetToFactory(
        nullptr, mainWindow, mainWindow.Blocks(),
        [&](wxWindow*) {
            ++asked;
            return false;
        },
        tell);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(told.empty());
    for (int packet : {PACKET_IDEN_GET_SOFTWARE_MODE_INFO, PACKET_IDEN_SET_SOFTWARE_MODE_INFO, PACKET_IDEN_SET_EFFECTS,
                       PACKET_IDEN_SET_CALIBRATION, PACKET_IDEN_WRITE_NVM})
        EXPECT_EQ(emulator_->RequestCount(0, packet), 0) << "No sent packet " << packet;

    const long reads = SessionReads(0);
    ResetToFactory(nullptr, mainWindow, mainWindow.Blocks(), [](wxWindow*) { return true; }, tell);
    EXPECT_EQ(told, std::vector<ResetOutcome>{ResetOutcome::Reset});  // the user learns that it was done
    ASSERT_TRUE(WaitUntil([&] { return SessionReads(0) > reads; }, 5000)) << "no command 6 after the reset";
    const auto modes = WrittenBlocks<SoftwareModeBlock>(*emulator_, PACKET_IDEN_SET_SOFTWARE_MODE_INFO);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].win7Mode, 1) << "a frame with both touch modes off gets Windows touch";
    EXPECT_EQ(modes[0].mouseEnabled, 0);
    EXPECT_EQ(modes[0].tuioUdpMode, 1);
    const auto effects = WrittenBlocks<EffectsBlock>(*emulator_, PACKET_IDEN_SET_EFFECTS);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].rightClickDelay, 2000);
    EXPECT_EQ(mainWindow.Blocks().softwareMode.win7Mode, 1) << "the main window holds what was written";
}

TEST_F(MainWindowParts, TheMonitorPollKeepsTheFramesOrientationInStepAndTouchesTurn) {
    // Touches are turned in mouse mode; Windows touch reports leave that to the system.
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7,mouse=1,win7=0,nvm18=absent"}));
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(1));
    OscdumpReader oscdump;
    ASSERT_TRUE(oscdump.WaitForFirstBundle());
    std::atomic<int> display{0};
    SetDisplayOrientationSource([&] { return display.load(); });
    ASSERT_TRUE(testing::SelectWhenAccessible(FrameIdentifier(0)));

    MainWindowModel mainWindow(false);
    std::string lines;
    long rereadsAfterFirstWrite = 0;
    bool written = false, reread = false;
    {
        skyplate::tests::ScopedLogSettings log(true, 0, ZelSource::LOG_TO_DEBUGGER);
        skyplate::tests::OutputCapture debugger(STDERR_FILENO);
        const long readsAtStart = SessionReads(0);
        if (mainWindow.Initialize()) {
            // The first poll comes at once: the missing item is written with the display's orientation,
            // and command 6 has the session read the frame again.
            written = WaitUntil([&] { return !OrientationWrites().empty(); }, 5000);
            reread = WaitUntil([&] { return SessionReads(0) > readsAtStart; }, 5000);
            rereadsAfterFirstWrite = SessionReads(0);
            // The next check, 5 s later, finds the orientation unchanged.
            usleep(6500 * 1000);
        }
        lines = debugger.Finish();
    }
    ASSERT_TRUE(written && reread) << "the first poll wrote no orientation, or sent no command 6; " << lines;
    std::vector<OrientationItem> writes = OrientationWrites();
    ASSERT_EQ(writes.size(), 1u) << "an unchanged orientation is not written again";
    EXPECT_EQ(SessionReads(0), rereadsAfterFirstWrite) << "no command 6 for an unchanged orientation";
    EXPECT_TRUE(writes[0].IsValid());
    EXPECT_EQ(writes[0].orientation, 0);
    EXPECT_EQ(CountLinesWith(lines, "Information - update orientation 0"), 1u) << lines;

    // The display turns a quarter: within two checks of the poll (about 8 s) the frame has it.
    display = 1;
    const Clock::time_point turned = Clock::now();
    ASSERT_TRUE(WaitUntil([&] { return OrientationWrites().size() == 2; }, 15000));
    const double reachedMs = MillisecondsSince(turned);
    EXPECT_EQ(OrientationWrites()[1].orientation, 1);
    ::testing::Test::RecordProperty("orientation_reached_frame_ms", static_cast<int>(reachedMs));

    // The service re-read the frame and turns its touches: (0.25, 0.75) on the frame is (0.25, 0.25).
    Emulate("put 1 0.25 0.75");
    const bool turnedTouch = WaitUntil([&] { return AnyTouchNear(oscdump.Frames(), 0.25, 0.25, 0.03); }, 8000);
    Emulate("lift all");
    mainWindow.Shutdown();
    EXPECT_TRUE(turnedTouch) << "the touch was not turned after " << reachedMs << " ms";
}

}  // namespace
}  // namespace skyplate::frame
