// The watchdog keeper's decision, on a clock of the test's own: keep-alives every quarter interval while
// the loops beat, none once one of them stops, and none at all without an interval.
#include "SkyPlateService/host/ServiceWatchdog.h"

#include <gtest/gtest.h>

#include <vector>

namespace skyplate::service::host {
namespace {

// The ticks in [from, to) at which a keep-alive went out, polled every 50 ms as the main thread does.
std::vector<uint32_t> Sent(WatchdogKeeper& keeper, uint32_t from, uint32_t to) {
    std::vector<uint32_t> sent;
    for (uint32_t now = from; now < to; now += 50) {
        if (keeper.Due(now)) sent.push_back(now);
    }
    return sent;
}

TEST(ServiceWatchdog, KeepsAliveEveryQuarterIntervalWhileBothLoopsBeat) {
    WatchdogKeeper keeper(2000);
    EXPECT_EQ(Sent(keeper, 100, 1100), (std::vector<uint32_t>{100, 600})) << "start-up: not armed yet";
    keeper.Arm(1100);
    for (uint32_t now = 1100; now < 3100; now += 50) {
        keeper.Beat(WatchedLoop::Device, now);
        keeper.Beat(WatchedLoop::TouchOutput, now);
        keeper.Due(now);
    }
    EXPECT_EQ(Sent(keeper, 3100, 3700), (std::vector<uint32_t>{3100, 3600}));
}

TEST(ServiceWatchdog, StopsKeepingAliveWhenEitherLoopHangsAndResumesWhenDisarmed) {
    for (WatchedLoop hung : {WatchedLoop::Device, WatchedLoop::TouchOutput}) {
        WatchdogKeeper keeper(2000);
        keeper.Arm(0);
        const WatchedLoop alive = hung == WatchedLoop::Device ? WatchedLoop::TouchOutput : WatchedLoop::Device;
        std::vector<uint32_t> sent;
        for (uint32_t now = 0; now < 4000; now += 50) {
            keeper.Beat(alive, now);
            if (keeper.Due(now)) sent.push_back(now);
        }
        // The hung loop's last beat was at 0: keep-alives only while it is at most half an interval old.
        EXPECT_EQ(sent, (std::vector<uint32_t>{0, 500, 1000}));
        keeper.Disarm();  // shutdown: the stop timeout takes over
        EXPECT_TRUE(keeper.Due(4000));
    }
}

TEST(ServiceWatchdog, NeverWithoutAnInterval) {
    WatchdogKeeper keeper;
    keeper.Arm(0);
    EXPECT_TRUE(Sent(keeper, 0, 5000).empty());
}

}  // namespace
}  // namespace skyplate::service::host
