#pragma once
// The framework's event: a registered handle over a manual-reset event. Set marks it signalled and wakes
// its waiter at once; it stays signalled until reset or closed. Waits keep the framework's 8 ms grain
// (a time-out is waited in whole 8 ms slices, so one under 8 ms only looks), but block as one wait that
// a Set ends, instead of polling slice by slice.
#include <atomic>

#include "ZelSource/ManualResetEvent.h"
#include "ZelSource/ZelHandle.h"

namespace ZelSource {

class ZelSyncobj : public ZelHandle_ {
public:
    static constexpr unsigned kWaitSliceMs = 8;

    ZelSyncobj() = default;
    ~ZelSyncobj() override;

    bool Open() override;
    void Close() override;  // clears signalled; a closed event ignores Set until it is opened again
    int Wait(unsigned milliseconds) override;
    void WaitForever() override;
    void Terminate() override;
    virtual void Set();

    void Reset();  // clears signalled
    bool IsSignalled() const { return event_.IsSet(); }
    bool IsOpened() const { return opened_.load(); }

    // The time a Wait(milliseconds) waits at most: its whole 8 ms slices.
    static unsigned WaitedMs(unsigned milliseconds) { return milliseconds / kWaitSliceMs * kWaitSliceMs; }
    const ManualResetEvent& Event() const { return event_; }

private:
    std::atomic<bool> opened_{false};
    ManualResetEvent event_;
};

}  // namespace ZelSource
