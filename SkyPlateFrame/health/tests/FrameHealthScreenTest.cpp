// The Frame Health window on a screen, against the service program with an emulated frame whose strip of
// receivers is covered and one of whose LEDs is dead: the window names those LEDs and only those, tells
// the dead one apart from the learned-blocked ones, and closes from a real click on Close and a real
// Escape key press given from outside the process (xdotool), on a bare X server and under openbox.
#include <wx/button.h>

#include <atomic>
#include <thread>

#include "SkyPlateFrame/calib/tests/ScreenTestSupport.h"
#include "SkyPlateFrame/health/FrameHealthDialog.h"
#include "SkyPlateFrame/health/HealthRequests.h"
#include "tests/integration/ServiceFixture.h"
#include "tests/support/ChildProcess.h"

namespace skyplate::frame::health {
namespace {

using namespace calib::testing;
using skyplate::tests::WaitUntil;

class FrameHealthOnScreen : public integration::ServiceWithFrames, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ServiceWithFrames::SetUp();
        if (IsSkipped()) return;
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (label display)";
        ASSERT_TRUE(ToolkitReady());
        if (GetParam()) {
            if (std::system("command -v openbox > /dev/null") != 0) GTEST_SKIP() << "openbox is missing";
            windowManager_ = std::make_unique<skyplate::tests::ChildProcess>(
                std::vector<std::string>{"openbox", "--sm-disable"}, skyplate::tests::Environment{},
                install_.File("openbox.out"), install_.File("openbox.err"));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it has taken the screen
        }
    }
    void TearDown() override {
        windowManager_.reset();
        ServiceWithFrames::TearDown();
    }

    // Shows the window modally while `drive` plays the user on another thread; the window's end code. A
    // window the user's actions did not close is closed here after 15 s, and the test fails.
    int ShowWhile(FrameHealthDialog& dialog, const std::function<void()>& drive) {
        std::atomic<bool> returned{false};
        bool ended = false;
        std::thread driver([&] {
            drive();
            ended = WaitUntil([&] { return returned.load(); }, 15000);
            if (!ended) OnToolkit([&] { return dialog.EndModal(wxID_ABORT), true; });
        });
        const int code = dialog.ShowModal();
        returned = true;
        driver.join();
        EXPECT_TRUE(ended) << "the window stayed open";
        return code;
    }

    // Waits until the window shows the verdict it should for the covered frame.
    bool WaitForVerdict(FrameHealthDialog& dialog, const std::string& part) {
        return WaitUntil(
            [&] {
                const std::string verdict = OnToolkit([&] { return dialog.VerdictText(); }).value_or("");
                return verdict.find(part) != std::string::npos;
            },
            10000, 50);
    }

    std::unique_ptr<skyplate::tests::ChildProcess> windowManager_;
};

TEST_P(FrameHealthOnScreen, NamesTheCoveredAndDeadLedsOnlyAndClosesFromOutside) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"cover=x:100-104,dead=x:40"}));
    LetFramesSettle(1, 150);
    // The fixture's RPC channel made the process's client, which the window uses.
    const std::vector<std::string> frames = ServiceFrames();
    ASSERT_EQ(frames.size(), 1u);

    std::string verdict, figures;
    {
        FrameHealthDialog dialog(nullptr, frames, FrameHealthAnswer);
        const int code = ShowWhile(dialog, [&] {
            EXPECT_TRUE(WaitForVerdict(dialog, "5 receivers on the top edge blocked for good"));
            verdict = OnToolkit([&] { return dialog.VerdictText(); }).value_or("");
            figures = OnToolkit([&] { return dialog.FiguresText(); }).value_or("");
            if (!GetParam()) SaveScreenshot("frame-health-covered-strip-test.png");
            const wxRect close =
                OnToolkit([&] { return dialog.FindWindow(wxID_CLOSE)->GetScreenRect(); }).value_or(wxRect());
            // The button takes a press only after the pointer has entered it.
            Xdotool("mousemove " + std::to_string(close.x + close.width / 2) + " " +
                    std::to_string(close.y + close.height / 2) + " sleep 0.3 click 1");
        });
        EXPECT_EQ(code, wxID_CLOSE) << "a real click on Close";
    }
    EXPECT_NE(verdict.find("1 LED on the bottom edge sends no light"), std::string::npos) << verdict;
    EXPECT_NE(figures.find("learned as blocked, top edge: 100-104\n"), std::string::npos) << figures;
    EXPECT_NE(figures.find("dead, bottom edge: 40\n"), std::string::npos) << figures;
    size_t findings = 0;
    for (size_t at = figures.find(" edge: "); at != std::string::npos; at = figures.find(" edge: ", at + 1)) ++findings;
    EXPECT_EQ(findings, 2u) << "no other LED is named: " << figures;

    FrameHealthDialog again(nullptr, frames, FrameHealthAnswer);
    const int code = ShowWhile(again, [&] {
        ASSERT_TRUE(WaitForVerdict(again, "receivers on the top edge"));
        const wxRect chooser = OnToolkit([&] { return again.GetScreenRect(); }).value_or(wxRect());
        // Focus into the window with a click on its empty top right corner, then the key.
        Xdotool("mousemove " + std::to_string(chooser.GetRight() - 20) + " " + std::to_string(chooser.y + 40) +
                " click 1 sleep 0.3 key Escape");
    });
    EXPECT_EQ(code, wxID_CLOSE) << "a real Escape key press";
}

INSTANTIATE_TEST_SUITE_P(WindowManager, FrameHealthOnScreen, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Openbox") : std::string("BareServer");
                         });

}  // namespace
}  // namespace skyplate::frame::health
