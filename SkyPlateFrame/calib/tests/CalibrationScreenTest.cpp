// The calibration dialog on a screen, end to end: the service program with an emulated frame that is
// deliberately out of calibration, the dialog in this process (its RPC client and touch stream receiver
// talking to the real service), the emulator's finger tapping the targets shown, and the user's answers
// given with xdotool. Needs an X display of 1920 x 1080 and a network namespace of its own (fixed ports).
#include <wx/button.h>
#include <wx/display.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <thread>

#include "SkyPlateFrame/calib/DlgCalib.h"
#include "SkyPlateFrame/calib/CalibrationTable.h"
#include "SkyPlateFrame/calib/DlgTBox.h"
#include "SkyPlateFrame/calib/PendingCalibration.h"
#include "SkyPlateFrame/calib/tests/ScreenTestSupport.h"
#include "SkyPlateFrame/rpc/RpcClient.h"
#include "tests/integration/ServiceFixture.h"
#include "ZelSource/platform/user_session.h"

namespace skyplate::frame::calib {
namespace {

using namespace std::chrono_literals;
using integration::FrameIdentifier;
using skyplate::tests::Distance;
using skyplate::tests::TouchPoint;
using namespace testing;

// The emulated 65-inch frame's active area (16:9), in millimetres.
const double kFrameDiagonalMm = 65 * 25.4;
const double kFrameWidthMm = kFrameDiagonalMm * 16 / std::sqrt(16.0 * 16 + 9 * 9);
const double kFrameHeightMm = kFrameDiagonalMm * 9 / std::sqrt(16.0 * 16 + 9 * 9);

// Off by up to four centimetres: shifted right and up, its range a little wider than the screen, turned
// by half a degree (the screen's corners lie inside what it reports).
const char* const kDistortedFrame = "distort=0.015:-0.012:0.95:0.96:0.5";

// The misalignments that calibration must correct on this frame (65 inches: 25 mm is 0.0174 of the width
// and 0.0309 of the height): shifted, smaller than the screen (its edges beyond the frame's reach), and
// all at once, where a corner target lies beyond the frame and is skipped.
struct Misalignment {
    double offsetX, offsetY, scaleX, scaleY, degrees;
    std::string Setting() const {
        char text[128];
        std::snprintf(text, sizeof text, "distort=%g:%g:%g:%g:%g", offsetX, offsetY, scaleX, scaleY, degrees);
        return text;
    }
    // Where the frame reports a finger at screen (x, y) (the emulator's rule), as a share of its range.
    std::pair<double, double> Frame(double x, double y) const {
        const double a = degrees * M_PI / 180, dx = scaleX * (x - 0.5), dy = scaleY * (y - 0.5);
        return {0.5 + dx * std::cos(a) - dy * std::sin(a) + offsetX, 0.5 + dx * std::sin(a) + dy * std::cos(a) + offsetY};
    }
    // Whether the frame sees a finger there (with a little room for the finger's own width).
    bool Reaches(double x, double y) const {
        const auto [fx, fy] = Frame(x, y);
        return fx > 0.01 && fx < 0.99 && fy > 0.01 && fy < 0.99;
    }
};
// A table that a frame could hold from an earlier calibration: what Escape and a refused confirmation
// must put back.
protocol::PointCalibrationItem EarlierTable() {
    protocol::PointCalibrationItem table;
    for (int i = 0; i < 9; ++i)
        table.points[i] = {uint16_t(1000 + (i % 3) * 31000 + i), uint16_t(2000 + (i / 3) * 30000 + i)};
    return table;
}

double DistanceMm(const TouchPoint& touch, double x, double y) {
    return std::hypot((touch.x - x) * kFrameWidthMm, (touch.y - y) * kFrameHeightMm);
}

class CalibrationOnScreen : public integration::ServiceWithFrames {
protected:
    void SetUp() override {
        ServiceWithFrames::SetUp();
        if (IsSkipped()) return;
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (label display)";
        ASSERT_TRUE(ToolkitReady());
        const wxRect screen = wxDisplay(0u).GetGeometry();
        if (screen.width != 1920 || screen.height != 1080)
            GTEST_SKIP() << "needs a screen of 1920 x 1080, not " << screen.width << " x " << screen.height;
    }

    // The service with one distorted frame with these further settings.
    void StartFrame(const std::string& settings, const std::string& distortion = kDistortedFrame) {
        ASSERT_NO_FATAL_FAILURE(StartAll({distortion + settings}));
        LetFramesSettle(1);
        rpc::SelectRpcDevice(FrameIdentifier(0));
    }

    static std::string HexTable(const protocol::PointCalibrationItem& table) {
        const auto bytes = protocol::EncodeBlock(table);
        std::string text;
        char pair[3];
        for (uint8_t b : bytes) {
            std::snprintf(pair, sizeof pair, "%02X", b);
            text += pair;
        }
        return text;
    }

    // One request to the frame; asked again while the service re-reads the frame's configuration (after
    // command 6 it answers nothing for a moment).
    std::optional<std::vector<uint8_t>> RequestWhenFree(uint32_t command, const std::vector<uint8_t>& payload,
                                                        int expected, int frame = 0) {
        std::optional<std::vector<uint8_t>> answer;
        skyplate::tests::WaitUntil(
            [&] { return (answer = rpc_->Request(FrameIdentifier(frame), command, payload, expected)).has_value(); },
            10000);
        return answer;
    }

    protocol::PointCalibrationItem FrameTable(int frame = 0) {
        const auto request = protocol::EncodeBlock(protocol::NvmItemRecord::ForRead(23));
        const auto answer = RequestWhenFree(49, {request.begin(), request.end()}, 48, frame);
        EXPECT_TRUE(answer.has_value());
        if (!answer) return {};
        const auto record = protocol::DecodeBlock<protocol::NvmItemRecord>(answer->data(), answer->size());
        return record->DataAs<protocol::PointCalibrationItem>().value_or(protocol::PointCalibrationItem{});
    }

    protocol::SoftwareModeBlock SoftwareMode() {
        const auto answer = RequestWhenFree(28, {}, 31);
        EXPECT_TRUE(answer.has_value());
        return answer ? *protocol::DecodeBlock<protocol::SoftwareModeBlock>(answer->data(), answer->size())
                      : protocol::SoftwareModeBlock{};
    }

    // A finger down at (x, y) of the screen, held still for a moment, lifted (on frame 0, or the one named).
    void Tap(double x, double y, const std::string& frame = "") {
        char put[64];
        std::snprintf(put, sizeof put, "put 1 %.6f %.6f", x, y);
        Emulate(frame + put);
        Emulate(frame + "wait-scans 25");
        Emulate(frame + "lift 1");
        Emulate(frame + "wait-scans 10");
    }

    // Taps at (x, y) and returns the last position that TUIO reported for the finger.
    std::optional<TouchPoint> TapSeenOverTuio(skyplate::tests::OscdumpReader& tuio, double x, double y) {
        const size_t before = tuio.Frames().size();
        Tap(x, y);
        std::optional<TouchPoint> last;
        skyplate::tests::WaitUntil(
            [&] {
                const auto frames = tuio.Frames();
                for (size_t i = before; i < frames.size(); ++i)
                    if (!frames[i].touches.empty()) last = frames[i].touches.front();
                return last.has_value() && !frames.empty() && frames.back().touches.empty();
            },
            2000);
        return last;
    }

    // Taps the targets that the dialog shows, from the one shown now, until count points are taken. A
    // target that the frame does not reach is skipped with the S key once the dialog offers it.
    void TapTargets(const DlgCalib& dialog, int count, const Misalignment* frame = nullptr) {
        const ScreenRect& screen = dialog.Screen();
        for (int i = dialog.Collector().PointCount(); i < count; ++i) {
            const TargetPoint target = dialog.Targets()[i];
            const double x = double(target.x - screen.x) / screen.width, y = double(target.y - screen.y) / screen.height;
            if (frame && !frame->Reaches(x, y)) {
                Tap(x, y);  // seen by nobody
                const bool skipped = skyplate::tests::WaitUntil(
                    [&] {
                        Xdotool("key s");
                        return dialog.Collector().PointCount() > i;
                    },
                    DlgCalib::kTargetPatienceMs + 5000);
                ASSERT_TRUE(skipped) << "target " << i << " could not be skipped";
                continue;
            }
            // A tap that the service did not pass on (it re-reads the frame's configuration after the
            // table was cleared) is tapped again, as a user would.
            bool taken = false;
            for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
                Tap(double(target.x - screen.x) / screen.width, double(target.y - screen.y) / screen.height);
                taken = skyplate::tests::WaitUntil([&] { return dialog.Collector().PointCount() > i; }, 2000);
            }
            ASSERT_TRUE(taken) << "target " << i << " was not taken";
        }
    }

    // The confirmation box's Done button on the screen, once the box is shown.
    std::optional<wxRect> DoneButtonOnScreen() {
        std::optional<wxRect> rect;
        skyplate::tests::WaitUntil(
            [&] {
                rect = OnToolkit([]() -> std::optional<wxRect> {
                           for (wxWindow* window : wxTopLevelWindows) {
                               auto* box = dynamic_cast<DlgTBox*>(window);
                               if (box && box->IsShown() && box->IsModal())
                                   return box->FindWindow(wxID_YES)->GetScreenRect();
                           }
                           return std::nullopt;
                       }).value_or(std::nullopt);
                return rect.has_value();
            },
            15000);
        return rect;
    }

    // Opens the dialog, runs the driver on a thread of its own while the dialog runs modally, and returns
    // what ShowModal returned.
    int RunDialog(DlgCalib& dialog, const std::function<void()>& driver) {
        EXPECT_TRUE(dialog.Initialize());
        if (!dialog.IsInitialized()) return -1;
        std::thread driving([&] {
            driver();
            if (::testing::Test::HasFatalFailure()) PressEscapeIn(&dialog);
        });
        const int result = dialog.ShowModal();
        driving.join();
        dialog.Shutdown();
        return result;
    }
};

TEST_F(CalibrationOnScreen, CalibratedFrameReportsTouchesWhereTheFingerIs) {
    ASSERT_NO_FATAL_FAILURE(StartFrame(""));
    skyplate::tests::OscdumpReader tuio;
    ASSERT_TRUE(tuio.WaitForFirstBundle());
    std::mt19937 random(18);
    std::uniform_real_distribution<double> place(0.05, 0.95);

    // Before: the frame is off by centimetres (where the shift is not undone by the scale).
    for (const auto& [x, y] : {std::pair{0.5, 0.5}, std::pair{0.25, 0.75}, std::pair{0.3, 0.65}}) {
        const auto seen = TapSeenOverTuio(tuio, x, y);
        ASSERT_TRUE(seen.has_value());
        EXPECT_GT(DistanceMm(*seen, x, y), 10.0) << "at (" << x << ", " << y << ")";
    }

    DlgCalib dialog(nullptr);
    std::atomic<bool> confirmed{false};
    const int result = RunDialog(dialog, [&] {
        TapTargets(dialog, 4);
        SaveScreenshot("calibration-dialog.png");
        TapTargets(dialog, 9);
        const auto done = DoneButtonOnScreen();
        ASSERT_TRUE(done.has_value()) << "no confirmation box";
        const wxPoint centre = done->GetPosition() + done->GetSize() / 2;
        ASSERT_TRUE(Xdotool("mousemove " + std::to_string(centre.x) + " " + std::to_string(centre.y) + " click 1"));
        confirmed = true;
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(result, wxID_OK);

    // Item 23 holds the table made of the measured points.
    const protocol::PointCalibrationItem written = FrameTable();
    const protocol::PointCalibrationItem expected = *BuildCalibrationTable(dialog.Collector().Measured());
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(written.points[i].x, expected.points[i].x) << "point " << i;
        EXPECT_EQ(written.points[i].y, expected.points[i].y) << "point " << i;
    }
    EXPECT_TRUE(written.IsCalibrated());

    // After: the frame's touches land under the finger. The bound is what the chain can give: the core's
    // position on this 65-inch frame is off by up to about 1.3 mm near the corners, once in each of the
    // nine measured points and once in the tap itself, and the targets' whole pixels put the middle row
    // 0.75 mm off the middle of the screen. On this run 18 of 20 taps land within 2 mm, the worst 2.4 mm
    // (see docs/CALIBRATION.md).
    std::string measured;
    for (const auto& point : dialog.Collector().Measured().frame)
        if (point) measured += " (" + std::to_string(point->x / 65535.0) + ", " + std::to_string(point->y / 65535.0) + ")";
    SCOPED_TRACE("measured targets:" + measured);
    double worst = 0;
    double sum = 0;
    for (int i = 0; i < 20; ++i) {
        const double x = place(random), y = place(random);
        const auto seen = TapSeenOverTuio(tuio, x, y);
        ASSERT_TRUE(seen.has_value()) << "no touch for (" << x << ", " << y << ")";
        const double off = DistanceMm(*seen, x, y);
        worst = std::max(worst, off);
        sum += off;
        EXPECT_LT(off, 2.5) << "at (" << x << ", " << y << "): (" << seen->x << ", " << seen->y << ")";
    }
    EXPECT_LT(sum / 20, 1.5);
    RecordProperty("worst_mm", std::to_string(worst));
    RecordProperty("mean_mm", std::to_string(sum / 20));
}

// Two frames, the first selected: taps on the other frame, even right on the targets, are not taken for
// the first, and the other frame's table is never written.
TEST_F(CalibrationOnScreen, TapsOnAnotherFrameAreNotTakenForTheCalibratedOne) {
    ASSERT_NO_FATAL_FAILURE(StartAll({kDistortedFrame, ""}));
    LetFramesSettle(2);
    rpc::SelectRpcDevice(FrameIdentifier(0));
    DlgCalib dialog(nullptr);
    const int result = RunDialog(dialog, [&] {
        const ScreenRect& screen = dialog.Screen();
        for (int i = 0; i < 2; ++i) {
            const TargetPoint target = dialog.Targets()[0];
            Tap(double(target.x - screen.x) / screen.width, double(target.y - screen.y) / screen.height, "@1 ");
        }
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(dialog.Collector().PointCount(), 0) << "a tap on the other frame was taken";
        TapTargets(dialog, 9);
        const auto done = DoneButtonOnScreen();
        ASSERT_TRUE(done.has_value()) << "no confirmation box";
        ASSERT_TRUE(Xdotool("key Return"));  // Done is the box's default button
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(result, wxID_OK);
    EXPECT_TRUE(FrameTable().IsCalibrated());
    EXPECT_FALSE(FrameTable(1).IsCalibrated()) << "the other frame's table was written";
}

// The service stops while the targets are tapped: the dialog ends, its message in front of everything, and
// the frame's earlier table is kept in the user's state folder to go back once the service answers again.
TEST_F(CalibrationOnScreen, AServiceLostMidwayEndsItWithTheMessageInFrontAndTheOldTableComesBack) {
    const std::string state = ::testing::TempDir() + "calibration-state";
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(StartFrame(",nvm23=" + HexTable(EarlierTable())));
    DlgCalib dialog(nullptr);
    bool boxShown = false;
    const int result = RunDialog(dialog, [&] {
        TapTargets(dialog, 2);
        // The service goes; the program's RPC client stays, its connection closed.
        stopped_ = true;
        service_->Stop();
        service_->Program().Wait(10000);
        boxShown = skyplate::tests::WaitUntil(
            [] { return Xdotool("search --onlyvisible --name '^Calibration$' >/dev/null"); }, 10000);
        SaveScreenshot("calibration-service-lost.png");
        Xdotool("search --onlyvisible --name '^Calibration$' windowfocus --sync key Return");
    });
    EXPECT_EQ(result, wxID_ABORT);
    EXPECT_TRUE(boxShown) << "no message in front";
    const auto kept = PendingCalibration(FrameIdentifier(0));
    ASSERT_TRUE(kept.has_value()) << "the earlier table was not kept";
    EXPECT_EQ(kept->points[4].x, EarlierTable().points[4].x);

    // Putting it back once the service answers again: CalibrationLogicTest (PendingCalibration).
    ::unsetenv("XDG_STATE_HOME");
}

class CalibrationAcrossMisalignments : public CalibrationOnScreen,
                                       public ::testing::WithParamInterface<Misalignment> {};

// Each misaligned frame calibrated by taps and the Done button, then tapped at random places of the whole
// screen that it reaches: every tap lands under the finger.
TEST_P(CalibrationAcrossMisalignments, TapsLandUnderTheFingerEverywhereTheFrameReaches) {
    const Misalignment frame = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartFrame("", frame.Setting()));
    skyplate::tests::OscdumpReader tuio;
    ASSERT_TRUE(tuio.WaitForFirstBundle());
    DlgCalib dialog(nullptr);
    const int result = RunDialog(dialog, [&] {
        TapTargets(dialog, 9, &frame);
        const auto done = DoneButtonOnScreen();
        ASSERT_TRUE(done.has_value()) << "no confirmation box";
        const wxPoint centre = done->GetPosition() + done->GetSize() / 2;
        ASSERT_TRUE(Xdotool("mousemove " + std::to_string(centre.x) + " " + std::to_string(centre.y) + " click 1"));
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(result, wxID_OK);

    std::mt19937 random(34);
    std::uniform_real_distribution<double> place(0.02, 0.98);
    double worst = 0, sum = 0;
    int taps = 0;
    while (taps < 12) {
        const double x = place(random), y = place(random);
        if (!frame.Reaches(x, y)) continue;
        const auto seen = TapSeenOverTuio(tuio, x, y);
        ASSERT_TRUE(seen.has_value()) << "no touch for (" << x << ", " << y << ")";
        const double off = DistanceMm(*seen, x, y);
        worst = std::max(worst, off);
        sum += off;
        ++taps;
        // The chain's own share: the core's position is off by up to about 1.3 mm near the corners, once
        // in the measured points and once in the tap.
        EXPECT_LT(off, 2.5) << "at (" << x << ", " << y << "): (" << seen->x << ", " << seen->y << ")";
    }
    EXPECT_LT(sum / taps, 1.5);
    RecordProperty("worst_mm", std::to_string(worst));
    RecordProperty("mean_mm", std::to_string(sum / taps));
    std::printf("%s: mean %.2f mm, worst %.2f mm\n", frame.Setting().c_str(), sum / taps, worst);
}

std::string MisalignmentName(const ::testing::TestParamInfo<Misalignment>& info) {
    static const char* const names[] = {"Shifted25mm", "SmallerThanTheScreen", "AllAtOnce"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Range, CalibrationAcrossMisalignments,
                         ::testing::Values(Misalignment{0.0174, 0, 1, 1, 0},               // 25 mm to the right
                                           Misalignment{0, 0, 1.06, 1.06, 0},              // smaller than the screen
                                           Misalignment{-0.0174, 0.0309, 1.06, 0.94, -3}),  // all at once
                         MisalignmentName);

TEST_F(CalibrationOnScreen, EscapeAfterFourPointsPutsTheEarlierTableBack) {
    ASSERT_NO_FATAL_FAILURE(StartFrame(",tuioudp=0,nvm23=" + HexTable(EarlierTable())));
    DlgCalib dialog(nullptr);
    const int result = RunDialog(dialog, [&] {
        TapTargets(dialog, 4);
        ASSERT_TRUE(Xdotool("key Escape"));  // a real key press, to whichever window has the focus
    });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(dialog.Collector().PointCount(), 4);
    const protocol::PointCalibrationItem table = FrameTable();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(table.points[i].x, EarlierTable().points[i].x) << "point " << i;
    // The outputs that calibrating switched on stay on.
    EXPECT_EQ(SoftwareMode().tuioUdpMode, 1);
    EXPECT_EQ(SoftwareMode().tuioTcpMode, 1);
}

TEST_F(CalibrationOnScreen, ConfirmationLeftAlonePutsTheEarlierTableBack) {
    ASSERT_NO_FATAL_FAILURE(StartFrame(",tuioudp=0,nvm23=" + HexTable(EarlierTable())));
    DlgCalib dialog(nullptr);
    std::chrono::steady_clock::time_point boxShown;
    const int result = RunDialog(dialog, [&] {
        TapTargets(dialog, 9);
        ASSERT_TRUE(DoneButtonOnScreen().has_value());
        boxShown = std::chrono::steady_clock::now();
    });
    ASSERT_FALSE(HasFatalFailure());
    const auto open = std::chrono::steady_clock::now() - boxShown;
    EXPECT_EQ(result, wxID_OK);
    EXPECT_GE(open, 5s);  // five decrements and one more tick: about six seconds
    const protocol::PointCalibrationItem table = FrameTable();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(table.points[i].y, EarlierTable().points[i].y) << "point " << i;
    // The outputs that calibrating switched on are off again.
    EXPECT_EQ(SoftwareMode().tuioUdpMode, 0);
    EXPECT_EQ(SoftwareMode().tuioTcpMode, 0);
}

}  // namespace
}  // namespace skyplate::frame::calib

namespace skyplate::frame::calib {
namespace {

namespace fs = std::filesystem;

// The processes running the program copied into the install folder.
std::vector<pid_t> ProgramProcesses(const std::string& program) {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error) == program) pids.push_back(pid_t(std::stol(name)));
    }
    return pids;
}

// How the service opens calibration in the person's session: once logind has named the seat's user and a
// process of that session, the program is started as that user with the session's variables alone
// ("SkyPlateConfig --calibrate"), and the calibration dialog appears on the session's display. (That a held
// corner reaches this start, and that without logind nothing is started, the service's own tests show.)
TEST_F(CalibrationOnScreen, TheSessionStartOpensTheDialogOnTheSessionsDisplay) {
    if (geteuid() != 0) GTEST_SKIP() << "starts the program as another user";
    fs::permissions(install_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(SKYPLATE_CONFIG_PROGRAM, install_.File("SkyPlateConfig"));
    const std::string home = install_.File("home");
    fs::create_directories(home);
    fs::permissions(home, fs::perms::all);
    // What logind's seat names: an unprivileged user's session. The program it starts must be served by the
    // RPC channel, as the seat's user is; here the user is let in through the configured group instead.
    const passwd* nobody = getpwnam("nobody");
    const group* nobodyGroup = nobody ? getgrgid(nobody->pw_gid) : nullptr;
    if (!nobodyGroup) GTEST_SKIP() << "no user nobody with a named primary group here";
    skyplate::tests::WriteFile(install_.File("Data/Configuration.xml"),
                               "<Configuration><Version>2.0.0.0</Version><RpcGroup>" + std::string(nobodyGroup->gr_name) +
                                   "</RpcGroup></Configuration>\n");
    ZelSource::UserSessionProcess session;
    session.uid = nobody->pw_uid;
    session.gid = nobody->pw_gid;
    session.environment = {std::string("DISPLAY=") + std::getenv("DISPLAY"), "HOME=" + home, "USER=nobody"};
    if (const char* authority = std::getenv("XAUTHORITY")) {
        fs::copy_file(authority, install_.File("Xauthority"));
        fs::permissions(install_.File("Xauthority"),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        session.environment.push_back("XAUTHORITY=" + install_.File("Xauthority"));
    }

    ASSERT_NO_FATAL_FAILURE(StartAll({""}));
    LetFramesSettle(1, 100);
    ASSERT_TRUE(ZelSource::StartProgramInUserSession(session, install_.File("SkyPlateConfig"), {"--calibrate"}));
    const bool shown = skyplate::tests::WaitUntil(
        [] { return Xdotool("search --onlyvisible --name '^SkyPlate Calibrate$' >/dev/null"); }, 30000);
    const std::vector<pid_t> programs = ProgramProcesses(install_.File("SkyPlateConfig"));
    EXPECT_TRUE(shown) << service_->Log();
    ASSERT_EQ(programs.size(), 1u);
    struct stat owner {};
    EXPECT_EQ(stat(("/proc/" + std::to_string(programs[0])).c_str(), &owner), 0);
    EXPECT_EQ(owner.st_uid, nobody->pw_uid) << "the program runs as the session's user";
    // The program that this test had started ends here; how the dialog ends is the other tests' matter.
    for (pid_t pid : programs) kill(pid, SIGKILL);
}

}  // namespace
}  // namespace skyplate::frame::calib
