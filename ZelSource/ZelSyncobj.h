#pragma once
// The framework's event: manual reset, one relay thread per event. Set() wakes the relay thread, which
// wakes the waiter and marks the event signalled; it stays signalled until reset.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include "ZelSource/ZelHandle.h"
#include "ZelSource/ZelThread.h"

namespace ZelSource {

class ZelSyncobj : public ZelHandle_, public ZelThread {
public:
    static constexpr unsigned kRelaySliceMs = 400;
    static constexpr unsigned kWaitSliceMs = 8;

    ZelSyncobj() = default;
    ~ZelSyncobj() override;

    bool Open() override;
    void Close() override;
    int Wait(unsigned milliseconds) override;
    void WaitForever() override;
    void Terminate() override;
    virtual void Set();

    void Reset();  // clears signalled
    bool IsSignalled() const { return signalled_.load(); }
    bool IsOpened() const { return opened_.load(); }

protected:
    void Run() override;  // the relay loop
    void WakeForStop() override;

private:
    bool WaitOneSlice();  // true when the slice was ended by the relay thread's notification

    std::atomic<bool> opened_{false};
    std::atomic<bool> closing_{false};
    // The set mutex guards setPending_: a Set between two relay waits is kept, never lost.
    std::mutex setMutex_;
    std::condition_variable setCondition_;
    bool setPending_ = false;
    // The waiter mutex guards the wake count that the relay thread advances when it wakes waiters.
    std::mutex waiterMutex_;
    std::condition_variable waiterCondition_;
    uint64_t wakeCount_ = 0;
    std::mutex flagMutex_;  // writes of signalled
    std::atomic<bool> signalled_{false};
    std::atomic<bool> relayRunning_{false};
};

}  // namespace ZelSource
