#include "SkyPlateService/output/DispatchLoop.h"

#include <exception>
#include <mutex>

#include "SkyPlateService/output/DispatchTimer.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::output {

namespace {

// One dispatch with the table's lock held; failures are logged once per run of them, not a hundred times
// a second.
class GuardedDispatch {
public:
    explicit GuardedDispatch(TouchOutput& output) : output_(output) {}
    void operator()(TouchTable& table) {
        try {
            output_.Dispatch(table);
            failedBefore_ = false;
        } catch (const std::exception& error) {
            if (!failedBefore_) ZEL_EXCEPTION(L"Touch output dispatch failed: %s", error.what());
            failedBefore_ = true;
        }
    }

private:
    TouchOutput& output_;
    bool failedBefore_ = false;
};

void DispatchOnTick(TouchOutput& output, TouchTable& table, std::chrono::milliseconds period,
                    const std::function<bool()>& stopRequested) {
    GuardedDispatch dispatch(output);
    DispatchTimer timer{period};
    while (!stopRequested()) {
        timer.WaitNext();
        std::lock_guard<std::mutex> guard(table.Lock());
        dispatch(table);
    }
}

void DispatchOnScan(TouchOutput& output, TouchTable& table, std::chrono::milliseconds period,
                    const std::function<bool()>& stopRequested) {
    using Clock = std::chrono::steady_clock;
    // Two periods, not one: a frame that scans every 10 ms would otherwise race the quiet dispatch and
    // double the bundles, each second one repeating the first.
    const Clock::duration quiet = 2 * period;
    GuardedDispatch dispatch(output);
    std::unique_lock<std::mutex> guard(table.Lock());
    uint64_t seen = 0;  // publishes made before the loop began are dispatched at once, not lost
    Clock::time_point quietUntil = Clock::now() + quiet;
    while (!stopRequested()) {
        const bool published = table.WaitForPublish(guard, seen, quietUntil);
        seen = table.Publishes();
        dispatch(table);
        // After a publish the next quiet dispatch is a whole quiet time away; without one they keep the rhythm.
        quietUntil = DispatchTimer::NextDeadline(published ? Clock::now() : quietUntil, Clock::now(), quiet);
    }
}

}  // namespace

void RunDispatchLoop(TouchOutput& output, TouchTable& table, std::chrono::milliseconds period,
                     const std::function<bool()>& stopRequested) {
    if (output.publishOnScan)
        DispatchOnScan(output, table, period, stopRequested);
    else
        DispatchOnTick(output, table, period, stopRequested);
}

}  // namespace skyplate::service::output
