/*
 * Monotonic millisecond ticks and an uninterrupted sleep.
 */
#include "ZelSource/platform/clock.h"

#include <time.h>
#include <cerrno>

namespace ZelSource {

uint32_t ZelTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The cast keeps the low 32 bits, so the count wraps about every 49.7 days.
    uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void ZelSleep(unsigned milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    int saved = errno;
    // nanosleep writes the unslept rest into left, so a signal resumes the remaining sleep.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = saved;  // sleeping never changes the caller's last error
}

}  // namespace ZelSource
