#include "ZelSource/ZelSyncobj.h"

#include <chrono>
#include <cstdint>

#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/clock.h"

namespace ZelSource {

namespace {
constexpr unsigned kOpenTimeoutMs = 2000;  // a relay thread that never comes up fails the open
}

ZelSyncobj::~ZelSyncobj() {
    Unregister();  // nobody finds the event while it goes
    closing_ = true;
    Close();
}

bool ZelSyncobj::Open() {
    if (opened_) return true;
    relayRunning_ = false;
    Start();
    if (!HasThread()) return false;
    for (unsigned waited = 0; !relayRunning_; waited += kWaitSliceMs) {
        if (waited >= kOpenTimeoutMs) {
            Stop();
            return false;
        }
        ZelSleep(kWaitSliceMs);
    }
    opened_ = true;
    return true;
}

void ZelSyncobj::Run() {
    relayRunning_ = true;
    while (!IsStopRequested()) {
        bool setArrived;
        {
            std::unique_lock<std::mutex> lock(setMutex_);
            setCondition_.wait_for(lock, std::chrono::milliseconds(kRelaySliceMs),
                                   [this] { return setPending_ || IsStopRequested(); });
            setArrived = setPending_;
            setPending_ = false;
        }
        if (!setArrived) continue;
        {
            std::lock_guard<std::mutex> flag(flagMutex_);
            signalled_ = true;
        }
        {
            std::lock_guard<std::mutex> waiter(waiterMutex_);
            ++wakeCount_;
        }
        waiterCondition_.notify_all();
    }
    ZEL_DEBUG(L" 0x%0.8X syn-object thread exited",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(static_cast<ZelHandle_*>(this))));
}

void ZelSyncobj::WakeForStop() {
    std::lock_guard<std::mutex> lock(setMutex_);
    setCondition_.notify_all();
}

void ZelSyncobj::Set() {
    // The pending flag is kept under the set mutex, so a Set that falls between two relay waits is not lost.
    std::lock_guard<std::mutex> lock(setMutex_);
    setPending_ = true;
    setCondition_.notify_all();
}

void ZelSyncobj::Reset() {
    std::lock_guard<std::mutex> flag(flagMutex_);
    signalled_ = false;
}

bool ZelSyncobj::WaitOneSlice() {
    std::unique_lock<std::mutex> lock(waiterMutex_);
    const uint64_t seen = wakeCount_;
    return waiterCondition_.wait_for(lock, std::chrono::milliseconds(kWaitSliceMs),
                                     [&] { return wakeCount_ != seen; });
}

int ZelSyncobj::Wait(unsigned milliseconds) {
    if (signalled_) return 1;
    for (unsigned slice = 0; slice < milliseconds / kWaitSliceMs; ++slice) {
        if (WaitOneSlice() || signalled_) return 1;
    }
    return 0;
}

void ZelSyncobj::WaitForever() {
    while (!signalled_) {
        if (WaitOneSlice()) return;
    }
}

void ZelSyncobj::Close() {
    Stop();
    {
        std::lock_guard<std::mutex> lock(setMutex_);
        setPending_ = false;
    }
    Reset();
    opened_ = false;
    relayRunning_ = false;
}

void ZelSyncobj::Terminate() {
    closing_ = true;
    Close();
}

}  // namespace ZelSource
