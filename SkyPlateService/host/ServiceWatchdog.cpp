/*
 * Reads the service manager's watchdog interval from the environment once and decides when the
 * main thread sends a keep-alive. Loops record their latest tick through BeatWatchdog, and
 * KeepWatchdog asks Due, which allows a send only while each armed loop has beaten recently.
 */
#include "SkyPlateService/host/ServiceWatchdog.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ZelSource/platform/clock.h"
#include "ZelSource/platform/service_manager.h"

namespace skyplate::service::host {

namespace {
constexpr uint64_t kLongestIntervalMs = 24ull * 3600 * 1000;

// Decimal digits only; 0 for anything else.
uint64_t DecimalOrZero(const char* text) {
    if (!text || !*text) return 0;
    const std::string digits(text);
    // Capping at 19 digits keeps strtoull below the uint64_t overflow.
    if (digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::strtoull(text, nullptr, 10);
}

uint32_t IntervalFromEnvironment() {
    const char* pid = std::getenv("WATCHDOG_PID");
    // An empty WATCHDOG_PID counts as unset; any other value must be this process's id.
    if (pid && *pid && DecimalOrZero(pid) != static_cast<uint64_t>(getpid())) return 0;
    // Microseconds to milliseconds: 2000000 gives 2000.
    const uint64_t intervalMs = DecimalOrZero(std::getenv("WATCHDOG_USEC")) / 1000;
    // An interval longer than a day counts as no watchdog, which also keeps it within uint32_t.
    return intervalMs <= kLongestIntervalMs ? static_cast<uint32_t>(intervalMs) : 0;
}
}  // namespace

void WatchdogKeeper::Arm(uint32_t now) {
    // Both beats are refreshed before arming, so the first check never sees stale ticks.
    Beat(WatchedLoop::Device, now);
    Beat(WatchedLoop::TouchOutput, now);
    armed_ = true;
}

bool WatchdogKeeper::LoopsAlive(uint32_t now) const {
    if (!armed_) return true;
    const uint32_t limit = intervalMs_ / 2;
    // Unsigned subtraction stays right when the tick count wraps.
    return now - deviceBeat_.load(std::memory_order_relaxed) <= limit &&
           now - touchOutputBeat_.load(std::memory_order_relaxed) <= limit;
}

bool WatchdogKeeper::Due(uint32_t now) {
    if (intervalMs_ == 0) return false;
    // With 2000 ms this allows one send every 500 ms at most.
    if (sentOnce_ && now - lastSent_ < intervalMs_ / 4) return false;
    if (!LoopsAlive(now)) return false;
    lastSent_ = now;
    sentOnce_ = true;
    return true;
}

WatchdogKeeper& ServiceWatchdog() {
    static WatchdogKeeper keeper(IntervalFromEnvironment());
    return keeper;
}

void BeatWatchdog(WatchedLoop loop) { ServiceWatchdog().Beat(loop, ZelSource::ZelTickCount()); }

void KeepWatchdog() {
    if (ServiceWatchdog().Due(ZelSource::ZelTickCount())) ZelSource::NotifyServiceManager("WATCHDOG=1");
}

}  // namespace skyplate::service::host
