// The main window and the program under an X server (Xvfb), against the service with emulated frames.
// The window runs in this process where its controls are read or clicked (wxUIActionSimulator); the
// program runs as a user starts it where its start, its end and its second copy are what matter
// (xdotool finds its windows).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/evtloop.h>
#include <wx/radiobut.h>
#include <wx/translation.h>
#include <wx/uiaction.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "SkyPlateFrame/main/CPMainFrame.h"
#include "SkyPlateFrame/main/tests/MainWindowTestSupport.h"
#include "SkyPlateFrame/rpc/RpcClient.h"
#include "SkyPlateFrame/window/tests/ToolkitEnvironment.h"
#include "tests/integration/ServiceFixture.h"

namespace skyplate::frame {
namespace {

using namespace skyplate::integration;
using frame::CPMainFrame;
using testing::SentSoftwareModeBlock;
using testing::WaitUntilFramesAccept;

// The toolkit, started once for the binary when a display is there, with an event loop of the test's
// own (the windows' events are pumped by the tests).
class ToolkitEnvironment : public frame::testing::ToolkitEnvironment {
public:
    void SetUp() override {
        frame::testing::ToolkitEnvironment::SetUp();
        if (!Started()) return;
        loop_ = std::make_unique<wxGUIEventLoop>();
        wxEventLoopBase::SetActive(loop_.get());
    }
    void TearDown() override {
        if (Started()) wxEventLoopBase::SetActive(nullptr);
        loop_.reset();
        frame::testing::ToolkitEnvironment::TearDown();
    }

private:
    std::unique_ptr<wxGUIEventLoop> loop_;
};
::testing::Environment* const toolkit = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

// Runs the toolkit's events for a while, or until the condition holds.
bool PumpUntil(const std::function<bool()>& condition, unsigned timeoutMs) {
    return WaitUntil(
        [&] {
            wxTheApp->Yield(true);
            wxTheApp->ProcessPendingEvents();
            return condition();
        },
        timeoutMs);
}

void UseLanguage(const wxString& language) {
    auto* translations = new wxTranslations;
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(std::string(std::getenv("SKYPLATE_INSTALL_DIR")) + "/locale");
    translations->SetLanguage(language);
    translations->AddCatalog("quillant-skyplate-config");
    wxTranslations::Set(translations);
}

class MainWindowDisplay : public ServiceWithFrames {
protected:
    void SetUp() override {
        ServiceWithFrames::SetUp();
        if (IsSkipped()) return;
        if (!ToolkitEnvironment::Started()) GTEST_SKIP() << "needs an X display (label display: xvfb-run)";
        UseLanguage("en");
    }
    void TearDown() override {
        if (window_ != nullptr) {
            window_->Shutdown();
            window_->Destroy();
            PumpUntil([] { return false; }, 100);
        }
        ServiceWithFrames::TearDown();
    }
    // The window as the program opens it, shown without its modal run so that the test drives it.
    void OpenWindow() {
        ASSERT_NO_FATAL_FAILURE(WaitUntilFramesAccept(frames_));
        window_ = new CPMainFrame(false);
        ASSERT_TRUE(window_->Initialize());
        window_->Show();
        ASSERT_TRUE(PumpUntil([&] { return window_->IsShownOnScreen(); }, 3000));
    }
    wxArrayString Chooser() { return window_->FrameChooser()->GetStrings(); }
    void Click(wxWindow* control) {
        wxUIActionSimulator simulator;
        const wxRect area = control->GetScreenRect();
        simulator.MouseMove(area.GetLeft() + 8, area.GetTop() + area.GetHeight() / 2);
        PumpUntil([] { return false; }, 100);
        simulator.MouseClick();
        PumpUntil([] { return false; }, 200);
    }

    CPMainFrame* window_ = nullptr;
    Strings frames_ = FrameIdentifiers(1);  // the frames the window meets at its start
};

TEST_F(MainWindowDisplay, ChooserFollowsFramesThatComeAndGo) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7", "preset=D24,mouse=1,win7=0", "preset=D24"}));
    Emulate("@2 unplug");
    ASSERT_TRUE(WaitForFrames(FrameIdentifiers(2)));
    frames_ = FrameIdentifiers(2);
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    EXPECT_EQ(Chooser().size(), 2u);
    EXPECT_EQ(window_->FrameChooser()->GetStringSelection(), FrameIdentifier(0));
    EXPECT_TRUE(window_->MultiTouchButton()->GetValue());

    // The user picks frame 1 (mouse mode); the monitor's next poll shows its mode.
    window_->FrameChooser()->SetSelection(1);
    wxCommandEvent picked(wxEVT_COMBOBOX, CPMainFrame::ID_FRAME_CHOOSER);
    picked.SetEventObject(window_->FrameChooser());
    window_->FrameChooser()->GetEventHandler()->ProcessEvent(picked);
    EXPECT_TRUE(PumpUntil([&] { return window_->MouseButton()->GetValue(); }, 5000));

    // A third frame is plugged in: it shows within a poll (about 3 s), and the selection stays.
    Emulate("@2 replug");
    EXPECT_TRUE(PumpUntil([&] { return Chooser().size() == 3; }, 5000)) << "the third frame did not show";
    EXPECT_EQ(window_->FrameChooser()->GetStringSelection(), FrameIdentifier(1));

    // The selected frame is unplugged: the first one is selected, for requests too, and its mode shows.
    Emulate("@1 unplug");
    EXPECT_TRUE(PumpUntil([&] { return Chooser().size() == 2; }, 5000));
    EXPECT_EQ(window_->FrameChooser()->GetStringSelection(), FrameIdentifier(0));
    EXPECT_EQ(frame::rpc::SelectedRpcDevice().identifier, FrameIdentifier(0));
    EXPECT_TRUE(PumpUntil([&] { return window_->MultiTouchButton()->GetValue(); }, 5000));
}

TEST_F(MainWindowDisplay, MouseAndDoneWriteTheModeThenCommand6) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    wxWindow* apply = window_->FindWindow(wxID_APPLY);
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->IsEnabled());

    Emulate("sent clear");
    Click(window_->FindWindow(wxID_APPLY));  // disabled: nothing happens
    Click(window_->MouseButton());
    EXPECT_TRUE(window_->MouseButton()->GetValue());
    EXPECT_TRUE(apply->IsEnabled()) << "a changed mode enables Apply";
    EXPECT_EQ(emulator_->Command("sent 27"), "ok 0");

    const long reads = emulator_->RequestCount(0, 28);
    Click(window_->FindWindow(wxID_OK));
    const std::string written = emulator_->Command("sent 27");
    const std::optional<protocol::SoftwareModeBlock> block = SentSoftwareModeBlock(written);
    ASSERT_TRUE(block.has_value()) << written;
    EXPECT_EQ(block->mouseEnabled, 1) << written;
    EXPECT_EQ(block->win7Mode, 0) << written;
    EXPECT_TRUE(WaitUntil([&] { return emulator_->RequestCount(0, 28) >= reads + 2; }, 5000))
        << "command 6 did not make the session read the frame again";
    EXPECT_TRUE(PumpUntil([&] { return !window_->IsShown(); }, 2000)) << "Done closes the window";
}

TEST_F(MainWindowDisplay, GermanDesktopGetsAGermanWindow) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    UseLanguage("de");
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    EXPECT_EQ(window_->GetTitle(), "SkyPlate-Konfiguration - 4.0.1.21");
    EXPECT_EQ(window_->FindWindow(wxID_OK)->GetLabel(), "Fertig");
    EXPECT_EQ(window_->FindWindow(wxID_CANCEL)->GetLabel(), "Abbrechen");
    EXPECT_EQ(window_->FindWindow(wxID_APPLY)->GetLabel(), "Anwenden");
    EXPECT_EQ(window_->FindWindow(CPMainFrame::ID_CALIBRATION)->GetLabel(), "Kalibrierung");
    EXPECT_EQ(window_->Values().lcdType, "65 Zoll");
}

// A settings dialog as the calibration hook makes one: records what the main window asks of it and ends
// its modal run by itself once shown.
class RecordingDialog : public wxDialog, public frame::CPWindow {
public:
    struct Calls {
        int initialized = 0;
        int shown = 0;
        int shutDown = 0;
        bool mainWindowShownMeanwhile = true;
    };
    RecordingDialog(wxWindow* parent, Calls& calls) : wxDialog(parent, wxID_ANY, "Recording"), calls_(calls) {
        Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) {
            ++calls_.shown;
            calls_.mainWindowShownMeanwhile = GetParent()->IsShown();
            CallAfter([this] { EndModal(wxID_OK); });
        });
    }
    bool Initialize() override {
        ++calls_.initialized;
        return true;
    }
    void Shutdown() override { ++calls_.shutDown; }
    void WriteSettings() override {}
    bool ReadSettings() override { return true; }

private:
    Calls& calls_;
};

TEST_F(MainWindowDisplay, CalibrateModeRunsTheCalibrationDialogAndEndsAfterIt) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    ASSERT_NO_FATAL_FAILURE(WaitUntilFramesAccept(frames_));
    RecordingDialog::Calls calls;
    frame::ProgramHooks().calibrationDialog = [&](wxWindow* parent) { return new RecordingDialog(parent, calls); };

    window_ = new CPMainFrame(true);
    ASSERT_TRUE(window_->Initialize());
    // The modal run of the program: the calibration dialog comes at once, and its end ends the main window.
    window_->ShowModal();
    frame::ProgramHooks().calibrationDialog = nullptr;
    EXPECT_EQ(calls.initialized, 1);
    EXPECT_EQ(calls.shown, 1);
    EXPECT_EQ(calls.shutDown, 1);
    EXPECT_FALSE(calls.mainWindowShownMeanwhile) << "in calibrate mode the main window is hidden";
    EXPECT_FALSE(window_->CalibrationOpen());
}

// ---- The program as a user starts it.

std::string Shell(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        pclose(pipe);
    }
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// The visible windows of a process, one identifier a line.
std::vector<std::string> WindowsOf(pid_t pid) {
    return Lines(Shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
}
std::string WindowName(const std::string& window) { return Shell("xdotool getwindowname " + window); }

constexpr const char* kMainTitle = "SkyPlate Configuration - 4.0.1.21";

class ConfigProgram : public ServiceWithFrames {
protected:
    void SetUp() override {
        ServiceWithFrames::SetUp();
        if (IsSkipped()) return;
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (label display: xvfb-run)";
        ASSERT_EQ(mkdir(session_.File("home").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(session_.File("runtime").c_str(), 0700), 0);
    }
    // A copy of the program in this test's user session (its home and runtime folder).
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& options, const std::string& log,
                                        const std::string& lang = "C.UTF-8") {
        std::vector<std::string> argv = {SKYPLATE_CONFIG_PROGRAM};
        argv.insert(argv.end(), options.begin(), options.end());
        return std::make_unique<ChildProcess>(argv,
                                              Environment{{"HOME", session_.File("home")},
                                                          {"XDG_RUNTIME_DIR", session_.File("runtime")},
                                                          {"LANG", lang},
                                                          {"LANGUAGE", ""},
                                                          {"LC_ALL", ""},
                                                          {"LOCPATH", SKYPLATE_TEST_LOCALES}},
                                              session_.File(log + ".out"), session_.File(log + ".err"));
    }
    std::string Log(const std::string& log) { return ReadFile(session_.File(log + ".err")); }
    // The one visible window of the process once it has one with that name.
    std::string WaitForWindow(ChildProcess& program, const std::string& name, unsigned timeoutMs = 10000) {
        std::string found;
        WaitUntil(
            [&] {
                for (const std::string& window : WindowsOf(program.Pid()))
                    if (WindowName(window) == name) found = window;
                return !found.empty();
            },
            timeoutMs);
        return found;
    }
    // A message box: the process's one visible window, which is not the main window (a message box has
    // no caption here).
    std::string WaitForMessage(ChildProcess& program, unsigned timeoutMs) {
        std::string message;
        WaitUntil(
            [&] {
                const std::vector<std::string> windows = WindowsOf(program.Pid());
                if (windows.size() != 1 || WindowName(windows[0]) == kMainTitle) return false;
                message = windows[0];
                return true;
            },
            timeoutMs);
        return message;
    }
    // Return on the focused message box (events sent to a window are ignored by the toolkit).
    void Confirm(const std::string& window) { Shell("xdotool windowfocus --sync " + window + " key Return"); }

    TempFolder session_;
};

TEST_F(ConfigProgram, StartWithTheServiceDownShowsTheRpcMessageAndEnds) {
    auto program = Start({}, "config");
    const std::string message = WaitForMessage(*program, 10000);
    ASSERT_FALSE(message.empty()) << "no message, or a main window; " << Log("config");
    EXPECT_TRUE(program->Running()) << "the message waits for the user";
    Confirm(message);
    const std::optional<int> status = program->Wait(5000);
    ASSERT_TRUE(status.has_value()) << "the program did not end; " << Log("config");
    EXPECT_NE(*status, 0) << "a start that failed tells its caller";
    EXPECT_NE(Log("config").find("Configuration Exit"), std::string::npos);
}

TEST_F(ConfigProgram, ServiceStoppedWhileOpenEndsTheProgramWithItsMessage) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    auto program = Start({}, "config");
    ASSERT_FALSE(WaitForWindow(*program, kMainTitle).empty()) << Log("config");
    StopService();
    // The main window goes and the message stays until confirmed.
    const std::string message = WaitForMessage(*program, 8000);
    ASSERT_FALSE(message.empty()) << "no message after the service stopped; " << Log("config");
    EXPECT_TRUE(program->Running());
    Confirm(message);
    EXPECT_EQ(program->Wait(5000), std::optional<int>(0)) << Log("config");
}

// Calibration opened from the main window, then the service stops, while the dialog prepares the frame
// or once the taps count: one message says so (the calibration dialog's, or the main window's), and
// the program ends when it is confirmed, without a second one.
class ConfigProgramCalibrating : public ConfigProgram, public ::testing::WithParamInterface<int> {};

TEST_P(ConfigProgramCalibrating, ServiceStoppedIsToldOnce) {
    const int waitSeconds = GetParam();  // after the dialog showed
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    auto program = Start({}, "config");
    const std::string main = WaitForWindow(*program, kMainTitle);
    ASSERT_FALSE(main.empty()) << Log("config");
    std::string calibration;
    WaitUntil(  // a click before the first poll has read the frame does nothing yet
        [&] {
            Shell("xdotool mousemove --window " + main + " 100 353 click 1");
            calibration = WaitForWindow(*program, "SkyPlate Calibrate", 2000);
            return !calibration.empty();
        },
        20000);
    ASSERT_FALSE(calibration.empty()) << "the Calibration button opened no dialog; " << Log("config");
    // The dialog shows while it prepares the frame (its table cleared, the service re-reading it);
    // the taps count a few seconds later.
    std::this_thread::sleep_for(std::chrono::seconds(waitSeconds));
    const std::vector<std::string> before = WindowsOf(program->Pid());
    StopService();
    std::string message;  // a window that came with the stop
    WaitUntil(
        [&] {
            for (const std::string& window : WindowsOf(program->Pid()))
                if (std::find(before.begin(), before.end(), window) == before.end()) message = window;
            return !message.empty();
        },
        10000);
    ASSERT_FALSE(message.empty()) << "no message; " << Log("config");
    Confirm(message);
    // A second message would wait for the user and keep the program running.
    EXPECT_EQ(program->Wait(10000), std::optional<int>(0)) << "a second message, or no end; " << Log("config");
}

INSTANTIATE_TEST_SUITE_P(WhilePreparingAndOnceTapsCount, ConfigProgramCalibrating, ::testing::Values(0, 4));

TEST_F(ConfigProgram, SecondCopyHandsOverToTheFirstAndEnds) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    auto first = Start({}, "first");
    ASSERT_FALSE(WaitForWindow(*first, kMainTitle).empty()) << Log("first");

    auto plain = Start({}, "plain");
    EXPECT_EQ(plain->Wait(5000), std::optional<int>(0)) << "the second copy ends silently; " << Log("plain");
    EXPECT_TRUE(WaitUntil([&] { return Log("first").find("onexcute: size") != std::string::npos; }, 3000))
        << "the first copy was not asked to come to the front; " << Log("first");

    auto calibrate = Start({"--calibrate"}, "calibrate");
    EXPECT_EQ(calibrate->Wait(5000), std::optional<int>(0)) << Log("calibrate");
    EXPECT_TRUE(WaitUntil([&] { return Log("first").find("onexcute: size 10") != std::string::npos; }, 3000))
        << "the calibration request (\"calibrate\" and its terminator) did not arrive; " << Log("first");
    EXPECT_TRUE(first->Running());
    // The program's calibration part opens its dialog beside the main window.
    EXPECT_TRUE(WaitUntil([&] { return WindowsOf(first->Pid()).size() >= 2; }, 5000))
        << "the first copy opened no calibration dialog; " << Log("first");
}

TEST_F(ConfigProgram, GermanDesktopTitle) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    auto program = Start({}, "config", "de_DE.UTF-8");
    EXPECT_FALSE(WaitForWindow(*program, "SkyPlate-Konfiguration - 4.0.1.21").empty()) << Log("config");
}

}  // namespace
}  // namespace skyplate::frame
