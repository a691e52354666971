// The calibration logic without a display: where the targets sit, how points are taken from the touch
// stream and spread, and what goes to the frame in which order.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "Protocol/ByteCodec.h"
#include "SkyPlateFrame/calib/CalibrationCollector.h"
#include "SkyPlateFrame/calib/CalibrationGeometry.h"
#include "SkyPlateFrame/calib/CalibrationSession.h"
#include "SkyPlateFrame/calib/CalibrationTable.h"
#include "SkyPlateFrame/calib/PendingCalibration.h"
#include "Protocol/PointCalibrationGrid.h"

namespace skyplate::frame::calib {
namespace {

using protocol::PointCalibrationItem;

TEST(CalibrationTargets, SitFourPercentInsideTheScreen) {
    struct Case {
        ScreenRect screen;
        int xs[3];
        int ys[3];
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {76, 959, 1843}, {43, 539, 1036}},
        {{1920, 0, 1280, 1024}, {1920 + 51, 1920 + 639, 1920 + 1228}, {40, 511, 983}},  // a second screen
    };
    for (const Case& c : cases) {
        const CalibrationTargets targets = TargetsFor(c.screen);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(targets[i].x, c.xs[i % 3]) << "target " << i;
            EXPECT_EQ(targets[i].y, c.ys[i / 3]) << "target " << i;
        }
    }
}

PointCalibrationItem Grid(int meanX, int meanY, int stepX, int stepY) {
    PointCalibrationItem item;
    for (int i = 0; i < 9; ++i)
        item.points[i] = {uint16_t(meanX + (i % 3 - 1) * stepX), uint16_t(meanY + (i / 3 - 1) * stepY)};
    return item;
}

// The targets of a 1920 x 1080 screen as shares of it.
std::array<PlanePoint, 9> ScreenTargets() {
    const CalibrationTargets targets = TargetsFor({0, 0, 1920, 1080});
    std::array<PlanePoint, 9> shares{};
    for (size_t i = 0; i < 9; ++i)
        shares[i] = {ScreenShareX({0, 0, 1920, 1080}, targets[i]), ScreenShareY({0, 0, 1920, 1080}, targets[i])};
    return shares;
}

// A frame out of calibration as the emulator's distort setting describes it: where it reports screen (x, y).
struct Misalignment {
    double offsetX, offsetY, scaleX, scaleY, degrees;
    PlanePoint Frame(PlanePoint s) const {
        const double a = degrees * 3.14159265358979 / 180, dx = scaleX * (s.x - 0.5), dy = scaleY * (s.y - 0.5);
        return {65535 * (0.5 + dx * std::cos(a) - dy * std::sin(a) + offsetX),
                65535 * (0.5 + dx * std::sin(a) + dy * std::cos(a) + offsetY)};
    }
};

// The service's reading of a table (the same grid and triangles), from its own code's rules: corner or
// inset nodes by the table's mark, continued beyond the grid. Returns the screen position of a frame point.
PlanePoint ServiceMaps(const PointCalibrationItem& table, PlanePoint frame) {
    const bool inset = protocol::IsInsetGridTable(table);
    MeasuredTargets inverse;  // the table read backwards: frame positions as the "screen" of a fit
    for (size_t i = 0; i < 9; ++i) {
        inverse.screen[i] = {table.points[i].x / 65535.0, table.points[i].y / 65535.0};
        inverse.frame[i] = PlanePoint{protocol::GridNodePosition(i % 3, inset), protocol::GridNodePosition(i / 3, inset)};
    }
    const auto fit = FitAffine(inverse);  // the misalignments here are affine: one fit maps them all
    return fit->At({frame.x / 65535.0, frame.y / 65535.0});
}

TEST(CalibrationTable, CorrectsEveryMisalignmentWithinTheFramesRangeOrMarksAnInsetGrid) {
    struct Case {
        Misalignment frame;
        bool inset;  // the screen's corners lie beyond what the frame reports
    };
    const Case cases[] = {
        {{0.01, -0.012, 0.95, 0.96, 0.5}, false},   // a frame larger than the screen
        {{0.0174, 0.0, 1.0, 1.0, 0.0}, true},       // 25 mm to the right on 65 inches
        {{0.0, 0.0, 1.06, 1.06, 0.0}, true},        // smaller than the screen
        {{-0.0174, 0.0309, 1.06, 0.94, -3.0}, true}, // everything at once
        {{0.0174, -0.0309, 0.94, 1.06, 3.0}, true},
    };
    for (const Case& c : cases) {
        MeasuredTargets measured;
        measured.screen = ScreenTargets();
        for (size_t i = 0; i < 9; ++i) measured.frame[i] = c.frame.Frame(measured.screen[i]);
        const auto table = BuildCalibrationTable(measured);
        ASSERT_TRUE(table.has_value());
        EXPECT_EQ(protocol::IsInsetGridTable(*table), c.inset) << c.frame.offsetX << " " << c.frame.scaleX;
        // Every screen point that the frame reports comes back where it is (a tenth of a millimetre).
        for (double x = 0; x <= 1.0; x += 0.125)
            for (double y = 0; y <= 1.0; y += 0.125) {
                const PlanePoint f = c.frame.Frame({x, y});
                if (f.x < 0 || f.x > 65535 || f.y < 0 || f.y > 65535) continue;
                const PlanePoint back = ServiceMaps(*table, f);
                EXPECT_NEAR(back.x, x, 5e-5) << "at " << x << "," << y;
                EXPECT_NEAR(back.y, y, 5e-5) << "at " << x << "," << y;
            }
    }
}

TEST(CalibrationTable, SkippedTargetsAreFilledFromTheOthersAndTooFewGiveNoTable) {
    const Misalignment frame{0.0174, -0.0309, 1.06, 1.06, 3.0};
    MeasuredTargets measured;
    measured.screen = ScreenTargets();
    for (size_t i = 0; i < 9; ++i) measured.frame[i] = frame.Frame(measured.screen[i]);
    const auto full = BuildCalibrationTable(measured);
    measured.frame[2].reset();  // the top-right target lies beyond the frame
    measured.frame[6].reset();
    const auto skipped = BuildCalibrationTable(measured);
    ASSERT_TRUE(full && skipped);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(skipped->points[i].x, full->points[i].x, 2) << i;
        EXPECT_NEAR(skipped->points[i].y, full->points[i].y, 2) << i;
    }
    MeasuredTargets few;
    few.screen = ScreenTargets();
    few.frame[0] = PlanePoint{1000, 1000};
    few.frame[4] = PlanePoint{30000, 30000};
    few.frame[8] = PlanePoint{60000, 60000};  // three, but on one line
    EXPECT_FALSE(BuildCalibrationTable(few).has_value());
    few.frame[8].reset();
    EXPECT_FALSE(BuildCalibrationTable(few).has_value());
}

TEST(CalibrationTable, ACornerTableIsNeverReadAsAnInsetOne) {
    MeasuredTargets measured;
    measured.screen = ScreenTargets();
    // A frame whose corner nodes fall on x 1, 32767, 65533 (odd) and y 2, 32768, 65534 (even): the mark.
    for (size_t i = 0; i < 9; ++i)
        measured.frame[i] = PlanePoint{1 + 65532 * measured.screen[i].x, 2 + 65532 * measured.screen[i].y};
    const auto table = BuildCalibrationTable(measured);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->points[0].x, 1);
    EXPECT_FALSE(protocol::IsInsetGridTable(*table));
}

ZelSource::ZelTUIOTouchList Touches(std::initializer_list<ZelSource::ZelTUIOTouch_Ele> touches) {
    ZelSource::ZelTUIOTouchList list;
    for (const auto& t : touches) list.Add(t);
    return list;
}

TEST(CalibrationCollector, TakesTheFirstTouchWhenLiftedAfterTheFrameWasSeenEmpty) {
    CalibrationCollector collector;
    collector.SetTargets(ScreenTargets());
    const auto none = Touches({});
    const auto near = [&](int i, float dx = 0) {
        const PlanePoint t = ScreenTargets()[size_t(i)];
        return ZelSource::ZelTUIOTouch_Ele{i, float(t.x) + dx, float(t.y)};
    };
    // A finger already down when calibration starts counts for nothing, however it moves or lifts.
    EXPECT_FALSE(collector.OnTouches(Touches({near(0)})));
    EXPECT_FALSE(collector.OnTouches(none));
    EXPECT_EQ(collector.PointCount(), 0);
    // Two fingers: the first reported one counts, at its last position before the lift.
    collector.OnTouches(Touches({near(0), {4, 0.6f, 0.6f}}));
    collector.OnTouches(Touches({near(0, 0.02f), {4, 0.6f, 0.6f}}));
    EXPECT_TRUE(collector.OnTouches(none));
    EXPECT_FALSE(collector.OnTouches(none));  // no second point from a second empty update
    ASSERT_EQ(collector.PointCount(), 1);
    EXPECT_NEAR(collector.Measured().frame[0]->x, (ScreenTargets()[0].x + 0.02) * 65535, 1);
    // A tap far from the current target (the next one, the wrong corner) is not taken.
    collector.OnTouches(Touches({near(2)}));
    EXPECT_FALSE(collector.OnTouches(none));
    EXPECT_EQ(collector.PointCount(), 1);
    for (int i = 1; i < 9; ++i) {
        collector.OnTouches(Touches({near(i)}));
        collector.OnTouches(none);
    }
    EXPECT_TRUE(collector.IsComplete());
    EXPECT_FALSE(collector.SkipCurrent());
    collector.OnTouches(Touches({near(8)}));
    EXPECT_FALSE(collector.OnTouches(none));  // a tenth tap changes nothing
}

TEST(CalibrationCollector, OnlyTheCalibratedFramesTouchesCountAndATargetCanBeSkipped) {
    CalibrationCollector collector;
    collector.SetTargets(ScreenTargets());
    collector.SetFrameSlot(1);  // identifiers 48..95
    const auto none = Touches({});
    const float x = float(ScreenTargets()[0].x), y = float(ScreenTargets()[0].y);
    collector.OnTouches(none);
    // Another frame's finger on the target, also while this frame's finger is away: nothing taken, and
    // it does not keep the calibrated frame from counting as empty.
    collector.OnTouches(Touches({{3, x, y}}));
    EXPECT_FALSE(collector.OnTouches(none));
    collector.OnTouches(Touches({{3, x, y}, {50, x, y}}));
    EXPECT_TRUE(collector.OnTouches(Touches({{3, x, y}})));
    EXPECT_EQ(collector.PointCount(), 1);
    // The second target is out of the frame's reach: skipped, it has no point and the third is current.
    EXPECT_TRUE(collector.SkipCurrent());
    EXPECT_EQ(collector.PointCount(), 2);
    EXPECT_FALSE(collector.Measured().frame[1].has_value());
    EXPECT_TRUE(collector.Measured().frame[0].has_value());
}

// A frame behind the service as the steps see it: answers by command, and a record of every request.
class FakeLink : public CalibrationLink {
public:
    struct Sent {
        uint32_t command;
        std::vector<uint8_t> payload;
    };
    bool Request(uint32_t command, void* answer, const void* payload, int length, int expected) override {
        const auto* bytes = static_cast<const uint8_t*>(payload);
        sent.push_back({command, std::vector<uint8_t>(bytes, bytes + length)});
        if (failing == command) return false;
        if (command == 28) {
            const auto block = protocol::EncodeBlock(softwareMode);
            std::memcpy(answer, block.data(), block.size());
        } else if (command == 49) {
            const auto record = protocol::EncodeBlock(stored);
            std::memcpy(answer, record.data(), record.size());
        } else if (command == 50) {
            stored = *protocol::DecodeBlock<protocol::NvmItemRecord>(bytes, size_t(length));
            static_cast<uint8_t*>(answer)[0] = 1;
        } else if (command == 27) {
            softwareMode = *protocol::DecodeBlock<protocol::SoftwareModeBlock>(bytes, size_t(length));
            static_cast<uint8_t*>(answer)[0] = 1;
        } else if (expected > 0) {
            static_cast<uint8_t*>(answer)[0] = 1;
        }
        return true;
    }
    bool MayUseFrame() override {
        if (busyChecks > 0) return --busyChecks, false;
        return true;
    }
    void SleepMs(unsigned ms) override { slept += ms; }

    std::vector<uint32_t> Commands() const {
        std::vector<uint32_t> commands;
        for (const Sent& s : sent) commands.push_back(s.command);
        return commands;
    }
    PointCalibrationItem StoredTable() const {
        return *protocol::DecodeBlock<PointCalibrationItem>(stored.data.data(), 36);
    }

    protocol::SoftwareModeBlock softwareMode;
    protocol::NvmItemRecord stored = protocol::NvmItemRecord::ForWrite(23, Grid(30000, 30000, 1000, 1000));
    std::vector<Sent> sent;
    uint32_t failing = 0;
    int busyChecks = 0;
    unsigned slept = 0;
};

TEST(CalibrationSession, PrepareSavesAndClearsTheTableThenCommitWritesTheNewOne) {
    FakeLink link;
    link.softwareMode.tcpPort = 3000;
    link.softwareMode.tuioTcpMode = 1;  // the UDP output off: both are switched on
    link.busyChecks = 3;
    CalibrationSession session(link);
    ASSERT_TRUE(session.Prepare());
    EXPECT_EQ(link.Commands(), (std::vector<uint32_t>{28, 27, 49, 50, 6}));
    EXPECT_EQ(link.slept, 3u * 500u);
    EXPECT_TRUE(session.OutputEnabledHere());
    EXPECT_EQ(link.softwareMode.tuioUdpMode, 1);
    EXPECT_EQ(link.softwareMode.tcpPort, 3000);  // the rest of the block written back as read
    EXPECT_EQ(session.SavedTable().points[0].x, 29000);
    EXPECT_FALSE(link.StoredTable().IsCalibrated());
    EXPECT_EQ(link.stored.length, 40u);

    link.sent.clear();
    ASSERT_TRUE(session.Commit(Grid(30000, 20000, 2500, 2500)));
    EXPECT_EQ(link.Commands(), (std::vector<uint32_t>{27, 50, 6}));
    EXPECT_EQ(link.softwareMode.tuioTcpMode, 0);
    EXPECT_FALSE(session.OutputEnabledHere());
    EXPECT_EQ(link.StoredTable().points[2].x, 32500);

    // The confirmation refused: the table from before comes back.
    link.sent.clear();
    session.RestoreSavedTable();
    EXPECT_EQ(link.Commands(), (std::vector<uint32_t>{50, 6}));
    EXPECT_EQ(link.StoredTable().points[0].x, 29000);
}

TEST(CalibrationSession, OutputsAlreadyOnStayUntouchedAndAMissingTableRestoresAsZero) {
    FakeLink link;
    link.softwareMode.tuioTcpMode = 1;
    link.softwareMode.tuioUdpMode = 1;
    link.stored.tag = 0;  // the frame holds no valid item 23
    CalibrationSession session(link);
    ASSERT_TRUE(session.Prepare());
    EXPECT_EQ(link.Commands(), (std::vector<uint32_t>{28, 49, 50, 6}));
    ASSERT_TRUE(session.Commit(Grid(30000, 30000, 2300, 2300)));
    EXPECT_EQ(link.softwareMode.tuioTcpMode, 1);
    session.RestoreSavedTable();
    EXPECT_FALSE(link.StoredTable().IsCalibrated());
}

TEST(CalibrationSession, FailuresStopPreparingOrAreLoggedWhileTheRestGoesOn) {
    struct Case {
        uint32_t failing;
        int busyChecks;
        bool prepared;
        std::vector<uint32_t> commands;
    };
    const Case cases[] = {
        {28, 0, false, {28}},                 // never writes a block it could not read
        {27, 0, false, {28, 27}},             // "Enable TUIO failed! "
        {50, 0, false, {28, 27, 49, 50}},     // "Get response failed! "
        {0, 11, false, {28, 27, 49, 50, 6}},  // busy for more than five seconds
        {0, 10, true, {28, 27, 49, 50, 6}},
    };
    for (const Case& c : cases) {
        FakeLink link;
        link.failing = c.failing;
        link.busyChecks = c.busyChecks;
        CalibrationSession session(link);
        EXPECT_EQ(session.Prepare(), c.prepared) << "failing " << c.failing << " busy " << c.busyChecks;
        EXPECT_EQ(link.Commands(), c.commands) << "failing " << c.failing << " busy " << c.busyChecks;
    }
    // Writing at the end fails: command 6 still goes, and the outputs are still switched back off.
    FakeLink link;
    CalibrationSession session(link);
    ASSERT_TRUE(session.Prepare());
    link.sent.clear();
    link.failing = 50;
    session.Commit(Grid(30000, 30000, 2300, 2300));
    EXPECT_EQ(link.Commands(), (std::vector<uint32_t>{27, 50, 6}));
    EXPECT_EQ(link.softwareMode.tuioTcpMode, 0);
}

TEST(PendingCalibration, KeepsTheOldTableUntilItIsPutBackAndNamesNoOtherPath) {
    const std::string folder = ::testing::TempDir() + "pending-calibration";
    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    const std::string frame = "00112233aabbccdd:";
    EXPECT_EQ(PendingCalibrationPath(frame), folder + "/quillant-skyplate-config/calibration-00112233AABBCCDD.table");
    for (const char* bad : {"../../etc/passwd", "0011223344556677/..", "", "00112233AABBCCDX", "0011"})
        EXPECT_EQ(PendingCalibrationPath(bad), "") << bad;

    const PointCalibrationItem old = Grid(30000, 30000, 1000, 1000);
    ASSERT_TRUE(KeepPendingCalibration(frame, old));
    ASSERT_TRUE(PendingCalibration(frame).has_value());
    // The service answers again: the table goes back into the frame, then command 6, and is forgotten.
    FakeLink frameBehindService;
    frameBehindService.stored = protocol::NvmItemRecord::ForWrite(23, PointCalibrationItem{});
    const RequestSender send = [&](uint32_t command, void* answer, bool& ok, const void* payload, int length,
                                   int expected) {
        ok = frameBehindService.Request(command, answer, payload, length, expected);
        return ok ? expected : -1;
    };
    EXPECT_TRUE(RestorePendingCalibration(send, frame));
    EXPECT_EQ(frameBehindService.Commands(), (std::vector<uint32_t>{50, 6}));
    EXPECT_EQ(frameBehindService.StoredTable().points[0].x, 29000);
    EXPECT_FALSE(PendingCalibration(frame).has_value());
    EXPECT_FALSE(RestorePendingCalibration(send, frame));  // nothing kept: nothing sent
    EXPECT_EQ(frameBehindService.Commands().size(), 2u);
    ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace skyplate::frame::calib
