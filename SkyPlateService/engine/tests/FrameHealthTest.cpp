// The frame-health figures from hand-made scans: per-LED shares over the window, a dead LED against a
// learned-blocked one, link counts across packet servers, touches, and readers beside the scan path.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "SkyPlateService/engine/FrameHealth.h"

namespace skyplate::service::engine {
namespace {

using namespace std::chrono_literals;

// A context of 10 X and 6 Y physical LEDs, one virtual LED at each end of each row, three beams (straight
// bit 1), every beam arriving and usable.
struct SmallFrame {
    std::unique_ptr<ScreenContext> screen = std::make_unique<ScreenContext>();
    SmallFrame() {
        ScreenContext& s = *screen;
        s.extraX = s.extraY = 1;
        s.nX = 12;
        s.nY = 8;
        s.beamsX = s.beamsY = 3;
        s.halfX = s.halfY = 1;
        for (int w = 0; w < s.nX + s.nY; ++w) s.beamWords[w] = 0x7;
        for (int w = 0; w < TESSELLOR_MASK_WORDS; ++w) s.backgroundMask[w] = 0xFFFF;
    }
    // Setters, not references: the context is packed.
    void SetX(int p, uint16_t word) { screen->beamWords[screen->nY + 1 + p] = word; }
    void SetY(int p, uint16_t word) { screen->beamWords[screen->nY - 2 - p] = word; }
    void SetXMask(int p, uint16_t word) { screen->backgroundMask[screen->nY + 1 + p] = word; }
};

TEST(FrameHealth, SharesDeadAndLearnedBlockedLedsComeFromTheScans) {
    SmallFrame frame;
    FrameHealth health("5A4B100100000001", 1);
    const auto start = FrameHealth::Clock::now();
    health.Arm(*frame.screen, 1, nullptr, start);
    frame.SetX(2, 0);           // dead: no beam at all
    frame.SetX(5, 0x5);         // straight beam blocked, obliques arrive ...
    frame.SetXMask(5, 0xFFFD); // ... and learned as blocked
    for (int scan = 0; scan < 100; ++scan) {
        frame.SetY(3, scan % 4 ? 0x7 : 0x5);  // straight beam in three scans of four
        health.OnScanWords(*frame.screen, start + scan * 10ms);
    }
    const protocol::FrameHealthReport r = health.Report(start + 1s);
    ASSERT_EQ(r.ledsX.size(), 10u);
    ASSERT_EQ(r.ledsY.size(), 6u);
    using R = protocol::FrameHealthReport;
    EXPECT_EQ(r.ledsX[2], R::StateByte(0, false, true));
    EXPECT_EQ(r.ledsX[5], R::StateByte(0, true, false));
    EXPECT_EQ(r.ledsY[3], R::StateByte(75, false, false));
    EXPECT_EQ(r.ledsX[0], R::StateByte(100, false, false));
    EXPECT_EQ(r.maskedLeds, 1);
    EXPECT_EQ(r.straightNeverArrived, 2);
    EXPECT_EQ(r.scans, 100u);
    EXPECT_FLOAT_EQ(r.scansPerSecond, 100);
    EXPECT_NEAR(r.secondsSinceLastScan, 0.01, 1e-3);
    EXPECT_FLOAT_EQ(r.obliqueCoverage, 1.0f);
    frame.SetX(0, 0x2);  // its two oblique beams blocked now: 28 of the 30 that ever arrived
    for (int scan = 0; scan < FrameHealth::kSlowEvery; ++scan) health.OnScanWords(*frame.screen, start + 1s);
    EXPECT_FLOAT_EQ(health.Report(start + 1s).obliqueCoverage, 28.0f / 30.0f);
}

TEST(FrameHealth, CountsOutliveSessionsAndPacketServers) {
    SmallFrame frame;
    FrameHealth health("5A4B100100000001", 1);
    auto first = std::make_shared<ZelSource::LinkCounters>();
    first->checksumFailures = 3;
    const auto now = FrameHealth::Clock::now();
    health.Arm(*frame.screen, 1, first, now);
    TouchRecord touches[2] = {};
    touches[0].identifier = 4;
    touches[1].identifier = 9;
    health.OnTouches(touches, 1, now);
    health.OnTouches(touches, 2, now);  // 4 stays down, 9 comes
    health.OnTouches(touches, 2, now);
    health.CountWatchdogFeed();
    health.CountFrameGone();
    health.Disarm();
    auto second = std::make_shared<ZelSource::LinkCounters>();
    second->checksumFailures = 2;
    second->shortReports = 1;
    health.Arm(*frame.screen, 1, second, now);
    const protocol::FrameHealthReport r = health.Report(now + 1s);
    EXPECT_EQ(r.checksumFailures, 5u);
    EXPECT_EQ(r.shortReports, 1u);
    EXPECT_EQ(r.touchesPerMinute, 2u);
    EXPECT_EQ(r.touchesNow, 0u) << "a new session starts without touches";
    EXPECT_EQ(r.watchdogFeeds, 1u);
    EXPECT_EQ(r.frameResets, 1u);
    EXPECT_EQ(r.sessionRestarts, 1u);
    EXPECT_EQ(health.Report(now + 2min).touchesPerMinute, 0u);
}

// Readers (RPC, metrics) beside the scan path; ThreadSanitizer checks the lock.
TEST(FrameHealthThreads, ReportsWhileScansArrive) {
    SmallFrame frame;
    FrameHealth health("5A4B100100000001", 1);
    health.Arm(*frame.screen, 1, std::make_shared<ZelSource::LinkCounters>(), FrameHealth::Clock::now());
    std::thread scans([&] {
        for (int i = 0; i < 2000; ++i) health.OnScanWords(*frame.screen, FrameHealth::Clock::now());
    });
    uint32_t seen = 0;
    while (seen < 2000) seen = health.Report(FrameHealth::Clock::now()).scans;
    scans.join();
    EXPECT_EQ(seen, 2000u);
}

}  // namespace
}  // namespace skyplate::service::engine
