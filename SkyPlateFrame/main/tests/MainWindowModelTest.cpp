// The main window's behaviour against the service with emulated frames: the frame list and the
// chooser as frames come and go, the mode written back with command 6, and what it reads of frames of
// other kinds and firmware.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <functional>
#include <optional>
#include <string>

#include "Protocol/ByteCodec.h"
#include "Protocol/PacketIdentifiers.h"
#include "Protocol/SoftwareModeBlock.h"
#include "SkyPlateFrame/main/MainWindowModel.h"
#include "SkyPlateFrame/main/tests/MainWindowTestSupport.h"
#include "SkyPlateFrame/rpc/RpcClient.h"
#include "tests/integration/ServiceFixture.h"

namespace skyplate::frame {
namespace {

using namespace skyplate::integration;
using frame::MainWindowModel;
using testing::SentSoftwareModeBlock;
using testing::WaitUntilFramesAccept;
using namespace skyplate::protocol;

class MainWindowModelTest : public ServiceWithFrames {
protected:
    // What the toolkit thread does with a refresh: the chooser and the values, under the lock.
    void Refresh(MainWindowModel& model) {
        frame::WindowLockGuard lock(model, frame::LOCK_SITE_REFRESH);
        model.SyncFrameChooser();
        model.ShowValues();
    }
    // Polls as the monitor thread does, each poll refreshed, until the condition holds.
    bool PollUntil(MainWindowModel& model, const std::function<bool()>& condition) {
        return WaitUntil(
            [&] {
                const MainWindowModel::PollResult result = model.Poll();
                // A frame that goes is no service that goes.
                EXPECT_NE(result, MainWindowModel::PollResult::ServiceGone);
                if (result == MainWindowModel::PollResult::Refresh) Refresh(model);
                return condition();
            },
            8000);
    }
    bool PollUntilChooserIs(MainWindowModel& model, const Strings& wanted) {
        return PollUntil(model, [&] { return model.ChooserEntries() == wanted; });
    }
    static bool ShowsMode(const MainWindowModel& model, bool multiTouch) {
        return model.Values().modeKnown && model.Values().multiTouch == multiTouch;
    }
    long Count(int frame, int packet) { return emulator_->RequestCount(frame, packet); }
};

TEST_F(MainWindowModelTest, ChooserFollowsFramesAndKeepsTheSelectionWhileItLasts) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7", "preset=D24,mouse=1,win7=0", "preset=D24"}));
    Emulate("@2 unplug");
    ASSERT_TRUE(WaitForFrames(FrameIdentifiers(2)));
    ASSERT_NO_FATAL_FAILURE(WaitUntilFramesAccept(FrameIdentifiers(2)));

    MainWindowModel model(false);
    ASSERT_TRUE(model.ReadSettings());
    EXPECT_EQ(model.ChooserEntries(), FrameIdentifiers(2));
    EXPECT_EQ(model.ChooserSelection(), 0);
    EXPECT_EQ(frame::rpc::SelectedRpcDevice().identifier, FrameIdentifier(0));
    EXPECT_TRUE(ShowsMode(model, true)) << "frame 0 runs Windows touch";

    // The user picks frame 1, a frame in mouse mode: frame 0's values go at once, and the next refresh
    // shows frame 1's mode.
    ASSERT_FALSE(model.Values().touches.empty());
    model.ChooseFrame(1);
    EXPECT_TRUE(model.Values().touches.empty());
    EXPECT_TRUE(model.Values().firmware.empty());
    EXPECT_TRUE(PollUntil(model, [&] { return ShowsMode(model, false); })) << "frame 1 runs mouse emulation";

    // A third frame comes: appended, and the selection stays.
    Emulate("@2 replug");
    ASSERT_TRUE(PollUntilChooserIs(model, FrameIdentifiers(3)));
    EXPECT_EQ(model.ChooserSelection(), 1);
    EXPECT_EQ(frame::rpc::SelectedRpcDevice().identifier, FrameIdentifier(1));

    // The selected frame goes: the first remaining one is selected, and the mode buttons follow it.
    Emulate("@1 unplug");
    ASSERT_TRUE(PollUntilChooserIs(model, {FrameIdentifier(0), FrameIdentifier(2)}));
    EXPECT_EQ(model.ChooserSelection(), 0);
    EXPECT_EQ(frame::rpc::SelectedRpcDevice().identifier, FrameIdentifier(0));
    EXPECT_TRUE(PollUntil(model, [&] { return ShowsMode(model, true); })) << "frame 0 runs Windows touch";

    // Every frame goes: nothing of the last one stays, and the status says so.
    Emulate("@0 unplug");
    Emulate("@2 unplug");
    ASSERT_TRUE(PollUntilChooserIs(model, {}));
    EXPECT_EQ(model.ChooserSelection(), -1);
    EXPECT_EQ(model.Values().status, MainWindowValues::Status::Gone);
    EXPECT_TRUE(model.Values().touches.empty());
}

TEST_F(MainWindowModelTest, AStartJustAfterTheServiceWaitsForItsFrames) {
    // The frames come a second after the service answers: the list is empty at first.
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7", "preset=D24"}));
    Emulate("@0 unplug");
    Emulate("@1 unplug");
    ASSERT_TRUE(WaitForFrames({}));
    std::thread plugging([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        Emulate("@0 replug");
        Emulate("@1 replug");
    });
    MainWindowModel model(false);
    const bool read = model.ReadSettings();
    plugging.join();
    EXPECT_TRUE(read);
    EXPECT_FALSE(model.ChooserEntries().empty());
}

TEST_F(MainWindowModelTest, ApplySendsTheModeAndCommand6OnlyWhenChanged) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    ASSERT_NO_FATAL_FAILURE(WaitUntilFramesAccept(FrameIdentifiers(1)));
    MainWindowModel model(false);
    ASSERT_TRUE(model.ReadSettings());
    model.MarkChanged();
    EXPECT_FALSE(model.IsChanged()) << "a window that is not active takes no changes";
    model.SetActive(true);

    Emulate("sent clear");
    const long sessionReads = Count(0, PACKET_IDEN_GET_SOFTWARE_MODE_INFO);
    model.ApplyChanges();
    EXPECT_EQ(emulator_->Command("sent"), "ok 0") << "Apply with nothing changed sends nothing";

    model.SetMultiTouchChosen(false);
    model.MarkChanged();
    EXPECT_TRUE(model.IsChanged());
    model.ApplyChanges();
    EXPECT_FALSE(model.IsChanged());
    // The block as read, with the mouse switch on and Windows touch off.
    const std::string written = emulator_->Command("sent 27");
    const std::optional<SoftwareModeBlock> block = SentSoftwareModeBlock(written);
    ASSERT_TRUE(block.has_value()) << written;
    EXPECT_EQ(block->mouseEnabled, 1) << written;
    EXPECT_EQ(block->win7Mode, 0) << written;
    EXPECT_EQ(block->tcpPort, 3000) << "the rest as read: " << written;
    // Command 6 makes the session read the block again (beside the window's own read before writing).
    EXPECT_TRUE(WaitUntil([&] { return Count(0, PACKET_IDEN_GET_SOFTWARE_MODE_INFO) >= sessionReads + 2; }, 5000))
        << "command 6 did not reach the session";
}

struct FrameKindCase {
    const char* name;
    const char* frame;
    const char* lcdType;
    bool readsSupport;
    int lowestVersion;
    const char* deviceKind;
};

void PrintTo(const FrameKindCase& c, std::ostream* out) { *out << c.frame; }

class MainWindowModelKinds : public MainWindowModelTest, public ::testing::WithParamInterface<FrameKindCase> {};

TEST_P(MainWindowModelKinds, ReadsWhatTheFirmwareOffers) {
    const FrameKindCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAll({c.frame}));
    ASSERT_NO_FATAL_FAILURE(WaitUntilFramesAccept(FrameIdentifiers(1)));
    const long supportReads = Count(0, PACKET_IDEN_GET_MIN_SUPPORT);
    MainWindowModel model(false);
    ASSERT_TRUE(model.ReadSettings());
    Refresh(model);  // the kind of frame is known once the settings are read: the first refresh shows it
    EXPECT_EQ(model.Values().lcdType, c.lcdType);
    EXPECT_EQ(Count(0, PACKET_IDEN_GET_MIN_SUPPORT) - supportReads, c.readsSupport ? 1 : 0);
    EXPECT_EQ(model.LowestProgramVersion(), c.lowestVersion);
    EXPECT_EQ(model.DeviceKind(), c.deviceKind);
    EXPECT_EQ(model.firmwareNotices_, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, MainWindowModelKinds,
    ::testing::Values(
        FrameKindCase{"Camera", "preset=CAM55,lcd=42", "55 Inches", true, 20, "camera"},
        FrameKindCase{"Firmware25", "preset=E65-7,firmware=25,minhost=47", "65 Inches", false, 0, "Infrared"},
        FrameKindCase{"Firmware27", "preset=D24,firmware=27,minhost=41", "24 Inches", true, 41, "infrared"}),
    [](const ::testing::TestParamInfo<FrameKindCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace skyplate::frame
