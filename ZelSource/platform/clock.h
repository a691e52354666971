#pragma once
#include <cstdint>

namespace ZelSource {

// Monotonic milliseconds, truncated to 32 bits: compare two ticks by unsigned difference.
uint32_t ZelTickCount();
void ZelSleep(unsigned milliseconds);

}  // namespace ZelSource
