// The output timer's deadlines: a fixed rhythm from the start, whatever each dispatch took; a stall drops
// the ticks it swallowed whole instead of bursting.
#include <gtest/gtest.h>

#include "SkyPlateService/output/DispatchTimer.h"

namespace skyplate::service::output {
namespace {

TEST(DispatchTimerTest, DeadlinesKeepTheirRhythm) {
    using namespace std::chrono;
    using T = DispatchTimer::Clock::time_point;
    const T start{milliseconds(1000)};
    struct Case {
        int nowMs;   // when the previous dispatch ended, after start
        int nextMs;  // the next deadline after start
    };
    const Case cases[] = {
        {0, 10},   // on time
        {3, 10},   // a dispatch of 3 ms does not push the next one back
        {10, 10},  // due now
        {14, 10},  // late by less than a period: still due, at once
        {20, 20},  // a whole period late: the tick at 10 is dropped
        {37, 30},  // a stall of 3 periods: the latest due tick, in phase
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DispatchTimer::NextDeadline(start, start + milliseconds(c.nowMs), milliseconds(10)),
                  start + milliseconds(c.nextMs))
            << c.nowMs << " ms";
    }
}

TEST(DispatchTimerTest, WaitsUntilEachDeadline) {
    DispatchTimer timer{std::chrono::milliseconds(2)};
    auto previous = timer.WaitNext();
    for (int i = 0; i < 5; ++i) {
        const auto deadline = timer.WaitNext();
        EXPECT_GE(DispatchTimer::Clock::now(), deadline);
        EXPECT_EQ((deadline - previous) % std::chrono::milliseconds(2), DispatchTimer::Clock::duration::zero());
        previous = deadline;
    }
}

}  // namespace
}  // namespace skyplate::service::output
