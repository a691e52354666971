// The calibration logic without a display: where the targets sit, how points are taken from the touch
// stream and spread, and what goes to the frame in which order.
#include <cstring>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "Protocol/ByteCodec.h"
#include "SkyPlateFrame/calib/CalibrationCollector.h"
#include "SkyPlateFrame/calib/CalibrationGeometry.h"
#include "SkyPlateFrame/calib/CalibrationSession.h"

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

TEST(CalibrationSpreading, WidensAboutTheMeanAndClampsAtTheEdges) {
    struct Case {
        PointCalibrationItem measured;
        PointCalibrationItem expected;
    };
    const Case cases[] = {
        // m +- 2300 becomes m +- 2500 (exact in floating point at these values).
        {Grid(30000, 20000, 2300, 2300), Grid(30000, 20000, 2500, 2500)},
        // The targets' 92 % of a frame become all of it.
        {Grid(32767, 32767, 30145, 30145), Grid(32767, 32767, 32766, 32766)},
        // Beyond the frame: held at 0 and 65535.
        {Grid(32767, 32767, 31500, 31500), Grid(32767, 32767, 32767, 32767)},
    };
    for (const Case& c : cases) {
        const PointCalibrationItem spread = SpreadPoints(c.measured);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(spread.points[i].x, c.expected.points[i].x, 1) << "point " << i;
            EXPECT_NEAR(spread.points[i].y, c.expected.points[i].y, 1) << "point " << i;
        }
    }
    const PointCalibrationItem clamped = SpreadPoints(Grid(32767, 32767, 31500, 31500));
    EXPECT_EQ(clamped.points[0].x, 0);
    EXPECT_EQ(clamped.points[8].y, 65535);
    // Truncated toward zero: 1 * 25/23 - mean * 2/23 with the mean at 1 gives 1.
    PointCalibrationItem flat;
    for (auto& p : flat.points) p = {1, 1};
    EXPECT_EQ(SpreadPoints(flat).points[4].x, 1);
}

ZelSource::ZelTUIOTouchList Touches(std::initializer_list<ZelSource::ZelTUIOTouch_Ele> touches) {
    ZelSource::ZelTUIOTouchList list;
    for (const auto& t : touches) list.Add(t);
    return list;
}

TEST(CalibrationCollector, TakesTheFirstTouchWhenLiftedAfterTheFrameWasSeenEmpty) {
    CalibrationCollector collector;
    const auto none = Touches({});
    // A finger already down when calibration starts counts for nothing, however it moves or lifts.
    EXPECT_FALSE(collector.OnTouches(Touches({{1, 0.9f, 0.9f}})));
    EXPECT_FALSE(collector.OnTouches(Touches({{1, 0.8f, 0.8f}})));
    EXPECT_FALSE(collector.OnTouches(none));
    EXPECT_EQ(collector.PointCount(), 0);
    // Two fingers: the first reported one counts, at its last position before the lift.
    collector.OnTouches(Touches({{3, 0.10f, 0.20f}, {4, 0.6f, 0.6f}}));
    collector.OnTouches(Touches({{3, 0.25f, 0.50f}, {4, 0.6f, 0.6f}}));
    EXPECT_TRUE(collector.OnTouches(none));
    EXPECT_FALSE(collector.OnTouches(none));  // no second point from a second empty update
    ASSERT_EQ(collector.PointCount(), 1);
    EXPECT_EQ(collector.Points().points[0].x, 16383);  // 0.25 * 65535 truncated
    EXPECT_EQ(collector.Points().points[0].y, 32767);
    // Positions a hair beyond the frame are held at its edges rather than wrapped.
    collector.OnTouches(Touches({{5, 1.0001f, -0.001f}}));
    collector.OnTouches(none);
    EXPECT_EQ(collector.Points().points[1].x, 65535);
    EXPECT_EQ(collector.Points().points[1].y, 0);
    for (int i = 2; i < 9; ++i) {
        collector.OnTouches(Touches({{i, 0.5f, 0.5f}}));
        collector.OnTouches(none);
    }
    EXPECT_TRUE(collector.IsComplete());
    collector.OnTouches(Touches({{20, 0.1f, 0.1f}}));
    EXPECT_FALSE(collector.OnTouches(none));  // a tenth tap changes nothing
    EXPECT_EQ(collector.PointCount(), 9);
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

TEST(CalibrationSession, PrepareSavesAndClearsTheTableThenCommitWritesTheSpreadPoints) {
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
    const PointCalibrationItem measured = Grid(30000, 20000, 2300, 2300);
    ASSERT_TRUE(session.Commit(measured));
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

}  // namespace
}  // namespace skyplate::frame::calib
