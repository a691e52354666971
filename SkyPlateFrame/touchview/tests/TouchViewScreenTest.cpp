// The live touch view on a screen: the service program with an emulated frame, three fingers on it,
// the view in this process drawing what the XML touch stream carries; Escape closes it.
#include <wx/display.h>

#include <thread>

#include "SkyPlateFrame/calib/tests/ScreenTestSupport.h"
#include "SkyPlateFrame/touchview/TouchViewDialog.h"
#include "tests/integration/ServiceFixture.h"

namespace skyplate::frame::touchview {
namespace {

using namespace calib::testing;

class TouchViewOnScreen : public integration::ServiceWithFrames {
protected:
    void SetUp() override {
        ServiceWithFrames::SetUp();
        if (IsSkipped()) return;
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (label display)";
        ASSERT_TRUE(ToolkitReady());
    }
};

TEST_F(TouchViewOnScreen, ShowsEveryFingerOfTheStreamAndClosesWithEscape) {
    // Opened before the service is up: the view connects once it is.
    TouchViewDialog view(nullptr);
    view.Start();
    EXPECT_FALSE(view.Listening());
    ASSERT_NO_FATAL_FAILURE(StartAll({""}));
    LetFramesSettle(1);
    std::vector<TouchTrace> seen;
    bool listening = false;
    std::thread driver([&] {
        listening = skyplate::tests::WaitUntil(
            [&] { return OnToolkit([&view] { return view.Listening(); }).value_or(false); }, 8000);
        Emulate("put 1 0.25 0.40 12");
        Emulate("put 2 0.50 0.60 16");
        Emulate("put 3 0.75 0.35 10");
        Emulate("glide 1 0.35 0.55 40");
        Emulate("glide 3 0.65 0.30 40");
        Emulate("wait-scans 35");
        skyplate::tests::WaitUntil(
            [&] {
                seen = view.Trails().Snapshot(TouchViewDialog::Now());  // the trails have a lock of their own
                return seen.size() == 3;
            },
            5000);
        SaveScreenshot("touch-view-three-fingers.png");
        Xdotool("key Escape");  // a real key press, to whichever window has the focus
    });
    view.ShowModal();
    driver.join();
    EXPECT_TRUE(listening);
    ASSERT_EQ(seen.size(), 3u);
    for (const TouchTrace& trace : seen) EXPECT_TRUE(trace.down);
    EXPECT_FALSE(view.IsShown());
}

}  // namespace
}  // namespace skyplate::frame::touchview
