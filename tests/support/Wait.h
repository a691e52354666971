#pragma once
// Bounded waiting for something that another thread or process brings about.
#include <chrono>
#include <functional>

namespace skyplate::tests {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point from);

// Polls the condition every pollMs for at most timeoutMs; its last value.
bool WaitUntil(const std::function<bool()>& condition, unsigned timeoutMs, unsigned pollMs = 5);

}  // namespace skyplate::tests
