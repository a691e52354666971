/*
 * Measures elapsed steady-clock time in milliseconds, and polls a condition until it holds or a
 * timeout passes.
 */
#include "tests/support/Wait.h"

#include <thread>

namespace skyplate::tests {

double MillisecondsSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

bool WaitUntil(const std::function<bool()>& condition, unsigned timeoutMs, unsigned pollMs) {
    const Clock::time_point start = Clock::now();
    while (!condition()) {
        // On timeout the condition is asked once more, so a change that came during the last sleep
        // still counts as success.
        if (MillisecondsSince(start) >= timeoutMs) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

}  // namespace skyplate::tests
