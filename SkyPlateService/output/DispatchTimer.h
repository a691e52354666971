#pragma once
// The touch output thread's clock: dispatches on absolute deadlines (start + k * period), so that the
// time a dispatch takes and the scheduler's lateness never add up into a slower rate.
#include <chrono>

namespace skyplate::service::output {

class DispatchTimer {
public:
    using Clock = std::chrono::steady_clock;

    explicit DispatchTimer(Clock::duration period);

    // Sleeps until the next deadline and returns it. Deadlines missed in a stall are skipped, not caught
    // up with a burst of dispatches that would all send the same table.
    Clock::time_point WaitNext();

    // The deadline after `previous`: previous + period; when now is a whole period or more past that, the
    // latest previous + k * period not after now (due at once; the rhythm is kept, missed ticks dropped).
    static Clock::time_point NextDeadline(Clock::time_point previous, Clock::time_point now, Clock::duration period);

private:
    Clock::duration period_;
    Clock::time_point deadline_;
};

}  // namespace skyplate::service::output
