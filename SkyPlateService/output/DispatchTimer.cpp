#include "SkyPlateService/output/DispatchTimer.h"

#include <cerrno>
#include <ctime>

namespace skyplate::service::output {

namespace {
// steady_clock is CLOCK_MONOTONIC, so its time points are absolute times for clock_nanosleep.
void SleepUntil(DispatchTimer::Clock::time_point deadline) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<nanoseconds>(deadline.time_since_epoch()).count();
    timespec at{};
    at.tv_sec = static_cast<time_t>(sinceEpoch / 1000000000);
    at.tv_nsec = static_cast<long>(sinceEpoch % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}
}  // namespace

DispatchTimer::DispatchTimer(Clock::duration period) : period_(period), deadline_(Clock::now()) {}

DispatchTimer::Clock::time_point DispatchTimer::NextDeadline(Clock::time_point previous, Clock::time_point now,
                                                             Clock::duration period) {
    Clock::time_point next = previous + period;
    // A little late (less than a period): this tick is still due, at once. Later than that: the ticks
    // that passed whole are dropped and the latest one that is due is taken, so the phase stays.
    if (now - next >= period) next += ((now - next) / period) * period;
    return next;
}

DispatchTimer::Clock::time_point DispatchTimer::WaitNext() {
    deadline_ = NextDeadline(deadline_, Clock::now(), period_);
    SleepUntil(deadline_);
    return deadline_;
}

}  // namespace skyplate::service::output
