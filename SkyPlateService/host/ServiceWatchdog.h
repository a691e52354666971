#pragma once
// The service manager's watchdog (systemd's WatchdogSec=, handed to the service as WATCHDOG_USEC). The
// loops that keep the frames going beat; the main thread, which wakes every few milliseconds for the stop
// signals anyway, sends "WATCHDOG=1" every quarter interval as long as each loop has beaten within half
// the interval. A loop that hangs stops the keep-alives, and the manager restarts the service. Before the
// loops run and after they have ended (start-up, shutdown) the manager's start and stop timeouts watch the
// service, and the keep-alives go on.
#include <atomic>
#include <cstdint>

namespace skyplate::service::host {

enum class WatchedLoop { Device, TouchOutput };

class WatchdogKeeper {
public:
    explicit WatchdogKeeper(uint32_t intervalMs = 0) : intervalMs_(intervalMs) {}

    uint32_t IntervalMs() const { return intervalMs_; }
    // The loops start: their beats count from now on, until Disarm.
    void Arm(uint32_t now);
    void Disarm() { armed_ = false; }
    void Beat(WatchedLoop loop, uint32_t now) { Beats(loop).store(now, std::memory_order_relaxed); }
    // Whether a keep-alive is due now (a quarter interval after the last one, every armed loop alive); a
    // due one counts as sent. Never with no interval. Only the main thread calls it.
    bool Due(uint32_t now);

private:
    std::atomic<uint32_t>& Beats(WatchedLoop loop) {
        return loop == WatchedLoop::Device ? deviceBeat_ : touchOutputBeat_;
    }
    bool LoopsAlive(uint32_t now) const;

    uint32_t intervalMs_;
    std::atomic<bool> armed_{false};
    std::atomic<uint32_t> deviceBeat_{0};
    std::atomic<uint32_t> touchOutputBeat_{0};
    uint32_t lastSent_ = 0;
    bool sentOnce_ = false;
};

// The process's keeper, its interval from WATCHDOG_USEC (0 when unset, unreadable or meant for another
// process by WATCHDOG_PID), read once.
WatchdogKeeper& ServiceWatchdog();
// For the loops: a beat at the current tick.
void BeatWatchdog(WatchedLoop loop);
// For the main thread: sends WATCHDOG=1 to the manager when due.
void KeepWatchdog();

}  // namespace skyplate::service::host
