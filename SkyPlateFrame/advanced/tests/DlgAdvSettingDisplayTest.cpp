// The advanced settings dialog with its controls, against the running service and an emulated frame:
// what the frame holds shows on the sliders and boxes, and Done writes what they say and has the
// service re-read the frame, or sends nothing when nothing was changed.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/slider.h>

#include "Protocol/NvmItems.h"
#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateFrame/advanced/DlgAdvSetting.h"
#include "SkyPlateFrame/main/CPMainFrame.h"
#include "SkyPlateFrame/requests/tests/EmulatorRequests.h"
#include "SkyPlateFrame/window/tests/ToolkitEnvironment.h"
#include "tests/integration/ServiceFixture.h"

namespace skyplate::frame {
namespace {

using namespace skyplate::protocol;
using namespace skyplate::tests;
using integration::FrameIdentifier;
using testing::WrittenBlocks;

::testing::Environment* const kToolkit = ::testing::AddGlobalTestEnvironment(new testing::ToolkitEnvironment);

// Each test starts the service and an emulated frame, then drives the dialog through the events a
// user's clicks would send.
class AdvancedSettingDialog : public integration::ServiceWithFrames {
protected:
    void SetUp() override {
        // The dialog needs a running toolkit, so without a display the test is skipped rather than
        // failed.
        if (!testing::ToolkitStarted()) GTEST_SKIP() << "needs an X display (label display: run under xvfb-run)";
        ServiceWithFrames::SetUp();
    }

    // A dialog opened on frame 0 as the main window opens it: once the service lets requests through.
    std::unique_ptr<DlgAdvSetting> Open() {
        // Waits until the service lets requests for frame 0 through, since Initialize reads the
        // frame at once.
        EXPECT_TRUE(testing::SelectWhenAccessible(FrameIdentifier(0)));
        auto dialog = std::make_unique<DlgAdvSetting>(nullptr);
        // Initialize reads the frame's values into the controls.
        EXPECT_TRUE(dialog->Initialize());
        dialog->Show();
        return dialog;
    }

    // What a user's hand does: the control changes and tells the dialog.
    static void MoveSlider(DlgAdvSetting& dialog, int id, int value) {
        auto* slider = wxDynamicCast(dialog.FindWindow(id), wxSlider);
        ASSERT_NE(slider, nullptr);
        // SetValue alone raises no event, so the test sends the slider event itself. This lets the
        // dialog count the slider as moved.
        slider->SetValue(value);
        wxCommandEvent moved(wxEVT_SLIDER, id);
        moved.SetEventObject(slider);
        moved.SetInt(value);
        slider->GetEventHandler()->ProcessEvent(moved);
    }
    static void Toggle(DlgAdvSetting& dialog, int id) {
        auto* box = wxDynamicCast(dialog.FindWindow(id), wxCheckBox);
        ASSERT_NE(box, nullptr);
        // The box is flipped first, then the click is sent, so the event carries the new state
        // just as a real click would.
        box->SetValue(!box->GetValue());
        wxCommandEvent clicked(wxEVT_CHECKBOX, id);
        clicked.SetEventObject(box);
        clicked.SetInt(box->GetValue());
        box->GetEventHandler()->ProcessEvent(clicked);
    }
    static void Press(DlgAdvSetting& dialog, int id) {
        wxWindow* button = dialog.FindWindow(id);
        ASSERT_NE(button, nullptr);
        // The dialog handles wxID_OK and wxID_CANCEL by identifier, so a button event with that id
        // is enough.
        wxCommandEvent clicked(wxEVT_BUTTON, id);
        clicked.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(clicked);
    }

    // A re-read of the frame (command 6) shows up as a new session start on the emulator.
    long SessionReads() { return testing::SessionStarts(*emulator_); }
    bool SessionRereadSince(long before) {
        // Polls until the session count passes the one taken before Done, giving up at the 5000
        // limit.
        return WaitUntil([&] { return SessionReads() > before; }, 5000);
    }
};

TEST_F(AdvancedSettingDialog, ShowsTheFramesValuesAndDoneWritesTheChangedOnesThenCommand6) {
    // 2000 ms gives slider 20, range 0.3 gives 3, and 500 ms gives 5.
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7,rclickdelay=2000,rclickrange=0.3,dclickdelay=500,nvm2=absent"}));

    std::unique_ptr<DlgAdvSetting> dialog = Open();
    AdvancedControls shown = dialog->ControlValues();
    EXPECT_EQ(shown.rightClickDuration, 20);
    EXPECT_EQ(shown.clickRange, 3);
    EXPECT_EQ(shown.doubleClickSpeed, 5);
    EXPECT_TRUE(shown.tuioSupport);
    // The pen and smoothing controls exist but are hidden.
    EXPECT_FALSE(dialog->FindWindow(DlgAdvSetting::ID_PENPOINT_RECOGNIZER)->IsShown());
    EXPECT_FALSE(dialog->FindWindow(DlgAdvSetting::ID_SMOOTH)->IsShown());
    const auto penItems = WrittenBlocks<NvmItemRecord>(*emulator_, PACKET_IDEN_WRITE_NVM);
    ASSERT_EQ(penItems.size(), 1u) << "opening writes the pen item that the frame never had";
    EXPECT_EQ(penItems[0].item, uint32_t{NVM_INDEX_PEN_CFG});
    EXPECT_EQ(penItems[0].DataAs<PenConfigItem>()->penEnable, 0u);

    // Done without a change: nothing written, no command 6.
    long reads = SessionReads();
    Press(*dialog, wxID_OK);
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_FALSE(SessionRereadSince(reads)) << "command 6 without a change";
    EXPECT_TRUE(WrittenBlocks<EffectsBlock>(*emulator_, PACKET_IDEN_SET_EFFECTS).empty());
    // The only pen write is still the one sent on opening.
    EXPECT_EQ(WrittenBlocks<NvmItemRecord>(*emulator_, PACKET_IDEN_WRITE_NVM).size(), 1u);

    // The right-click duration moved to its long end: 3200 ms, the range goes back as 0.3, and the fixed
    // blob limits go with it.
    dialog = Open();
    // Slider 32 goes out as 3200 ms. The untouched range and speed go back as 0.3 and 500.
    MoveSlider(*dialog, DlgAdvSetting::ID_RIGHT_CLICK_DURATION, 32);
    reads = SessionReads();
    Press(*dialog, wxID_OK);
    ASSERT_TRUE(SessionRereadSince(reads)) << "no command 6 after Done; " << service_->DescribeEnd();
    const auto effects = WrittenBlocks<EffectsBlock>(*emulator_, PACKET_IDEN_SET_EFFECTS);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].rightClickDelay, 3200);
    EXPECT_EQ(effects[0].rightClickRange, 0.3f);
    EXPECT_EQ(effects[0].doubleClickDelay, 500);
    EXPECT_EQ(effects[0].maxBlobs, 0);
    EXPECT_EQ(effects[0].minBlobSize, 0.0f);
    EXPECT_EQ(effects[0].maxBlobSize, 0.0f);
    EXPECT_EQ(effects[0].maxBlobDistance, 0.05f);
}

TEST_F(AdvancedSettingDialog, DoneKeepsEveryValueTheUserDidNotTouchAndNamesTheOnesBeyondTheSliders) {
    ASSERT_NO_FATAL_FAILURE(
        StartAll({"preset=E65-7,rclickdelay=2050,rclickrange=1.5,dclickdelay=1200,rclick=0,tuiotcp=0,tuioudp=1"}));
    std::unique_ptr<DlgAdvSetting> dialog = Open();
    // Enter is Done, Escape is Cancel.
    EXPECT_EQ(dialog->GetDefaultItem(), dialog->FindWindow(wxID_OK));
    EXPECT_EQ(dialog->GetEscapeId(), wxID_CANCEL);
    const wxString note = dialog->OutsideNote();
    EXPECT_NE(note.Find("Right/Double Click Range"), wxNOT_FOUND) << note;
    EXPECT_NE(note.Find("Double Click Speed"), wxNOT_FOUND) << note;
    // 2050 ms is between two steps but still inside the slider, so it is not named.
    EXPECT_EQ(note.Find("Right Click Duration"), wxNOT_FOUND) << note;
    EXPECT_TRUE(dialog->OutsideNoteFits()) << "the note is cut: " << note;

    // One change: right-click simulation on. Everything else goes back as the frame held it.
    Toggle(*dialog, DlgAdvSetting::ID_RIGHT_CLICK_SIMULATION);
    const long reads = SessionReads();
    Press(*dialog, wxID_OK);
    ASSERT_TRUE(SessionRereadSince(reads));
    const auto effects = WrittenBlocks<EffectsBlock>(*emulator_, PACKET_IDEN_SET_EFFECTS);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].rightClick, 1);
    // The duration slider shows 20, but since it was not moved, the frame's 2050 goes back.
    EXPECT_EQ(effects[0].rightClickDelay, 2050);
    EXPECT_EQ(effects[0].rightClickRange, 1.5f);
    EXPECT_EQ(effects[0].doubleClickDelay, 1200);
    EXPECT_EQ(effects[0].maxBlobDistance, 0.05f);  // the fixed values all the same
    const auto modes = WrittenBlocks<SoftwareModeBlock>(*emulator_, PACKET_IDEN_SET_SOFTWARE_MODE_INFO);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].tuioTcpMode, 0);
    // The TUIO box was not toggled, so the split between the outputs stays as read.
    EXPECT_EQ(modes[0].tuioUdpMode, 1);

    // Moving a slider whose value lay beyond it writes the slider's value.
    dialog = Open();
    // The frame still holds 1.5, which the dialog shows as 15.
    EXPECT_EQ(dialog->ControlValues().clickRange, 15);
    // Once moved, the slider's 4 is written as 0.4f in place of 1.5.
    MoveSlider(*dialog, DlgAdvSetting::ID_CLICK_RANGE, 4);
    Press(*dialog, wxID_OK);
    // The test waits for the second effects write itself rather than for a session re-read.
    ASSERT_TRUE(WaitUntil([&] { return WrittenBlocks<EffectsBlock>(*emulator_, PACKET_IDEN_SET_EFFECTS).size() == 2; },
                          5000));
    EXPECT_EQ(WrittenBlocks<EffectsBlock>(*emulator_, PACKET_IDEN_SET_EFFECTS)[1].rightClickRange, 0.4f);
}

// The theme draws no focus on a slider: its title shows which one has it.
TEST_F(AdvancedSettingDialog, TheFocusedSlidersTitleIsHighlighted) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    std::unique_ptr<DlgAdvSetting> dialog = Open();
    const int range = DlgAdvSetting::ID_CLICK_RANGE, speed = DlgAdvSetting::ID_DOUBLE_CLICK_SPEED;
    // Focus events are sent straight to the slider's handler instead of moving the real keyboard
    // focus.
    auto focus = [&](int id, wxEventType type) {
        wxFocusEvent event(type, id);
        event.SetEventObject(dialog->FindWindow(id));
        dialog->FindWindow(id)->GetEventHandler()->ProcessEvent(event);
    };
    focus(range, wxEVT_SET_FOCUS);
    EXPECT_TRUE(dialog->SliderTitleHighlighted(range));
    EXPECT_FALSE(dialog->SliderTitleHighlighted(speed));
    // Focus leaves the range slider first, so its title is cleared before the speed slider gains
    // the highlight.
    focus(range, wxEVT_KILL_FOCUS);
    focus(speed, wxEVT_SET_FOCUS);
    EXPECT_FALSE(dialog->SliderTitleHighlighted(range));
    EXPECT_TRUE(dialog->SliderTitleHighlighted(speed));
}

TEST_F(AdvancedSettingDialog, TuioSupportSwitchesBothOutputsAndCancelDiscards) {
    // With only UDP on, TUIO support reads as on.
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7,tuiotcp=0,tuioudp=1"}));
    struct Step {
        bool shownBefore;
        int32_t modeAfter;
    };
    // First toggle: the box was on and goes off, so both outputs are written as 0. The frame now
    // reads as off, and the second toggle writes both as 1.
    for (Step step : {Step{true, 0}, Step{false, 1}}) {
        std::unique_ptr<DlgAdvSetting> dialog = Open();
        ASSERT_EQ(dialog->ControlValues().tuioSupport, step.shownBefore);
        Toggle(*dialog, DlgAdvSetting::ID_TUIO_SUPPORT);
        const long reads = SessionReads();
        Press(*dialog, wxID_OK);
        ASSERT_TRUE(SessionRereadSince(reads));
        const auto modes = WrittenBlocks<SoftwareModeBlock>(*emulator_, PACKET_IDEN_SET_SOFTWARE_MODE_INFO);
        ASSERT_FALSE(modes.empty());
        EXPECT_EQ(modes.back().tuioTcpMode, step.modeAfter);
        EXPECT_EQ(modes.back().tuioUdpMode, step.modeAfter);
    }

    std::unique_ptr<DlgAdvSetting> dialog = Open();
    Toggle(*dialog, DlgAdvSetting::ID_TUIO_SUPPORT);
    MoveSlider(*dialog, DlgAdvSetting::ID_CLICK_RANGE, 5);
    // Clears the emulator's record so the counts below cover only what Cancel sends.
    Emulate("sent clear");
    Press(*dialog, wxID_CANCEL);
    EXPECT_FALSE(dialog->IsShown());
    // Neither request type arrived after Cancel, even though a slider and a box were changed.
    EXPECT_EQ(emulator_->Command("count 27"), "ok 0");
    EXPECT_EQ(emulator_->Command("count 25"), "ok 0");
}

TEST_F(AdvancedSettingDialog, TheMainWindowsButtonOpensItModallyAndDoneWrites) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7,rclickdelay=2000"}));
    // Fills the hook the main window's Advanced Setting button calls.
    RegisterAdvancedSetting(ProgramHooks());
    ASSERT_TRUE(testing::SelectWhenAccessible(FrameIdentifier(0)));
    CPMainFrame mainWindow(false);
    ASSERT_TRUE(mainWindow.Initialize());

    // The dialog runs modally inside the button's handler; the user's hand comes from the event loop.
    int shownDuration = -1;
    bool modal = false;
    // Queued before the click. It runs inside the modal dialog's event loop, finds the dialog
    // among the top-level windows, and acts as the user.
    wxTheApp->CallAfter([&] {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<DlgAdvSetting*>(window);
            if (!dialog) continue;
            modal = dialog->IsModal();
            shownDuration = dialog->ControlValues().rightClickDuration;
            // Slider 25 goes out as 2500 ms.
            MoveSlider(*dialog, DlgAdvSetting::ID_RIGHT_CLICK_DURATION, 25);
            Press(*dialog, wxID_OK);
        }
    });
    const long reads = SessionReads();
    wxCommandEvent clicked(wxEVT_BUTTON, CPMainFrame::ID_ADVANCED_SETTING);
    // Returns only after the queued call has pressed Done and the modal dialog has closed.
    mainWindow.ProcessWindowEvent(clicked);
    EXPECT_TRUE(modal);
    // 2000 ms showed as slider 20.
    EXPECT_EQ(shownDuration, 20);
    ASSERT_TRUE(SessionRereadSince(reads)) << "no command 6 after Done";
    const auto effects = WrittenBlocks<EffectsBlock>(*emulator_, PACKET_IDEN_SET_EFFECTS);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].rightClickDelay, 2500);
    mainWindow.Shutdown();
}

}  // namespace
}  // namespace skyplate::frame
