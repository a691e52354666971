#pragma once
// A manual-reset event: once set it stays set, and every wait returns at once, until it is reset. Waiters
// block on a condition variable until the event is set or their time runs out; nothing polls and no
// thread relays. The framework's registered events (ZelSyncobj) and the service's stop event are this.
//
// Any thread may set, reset and wait, several at once. WaitEither waits for the first of two events as
// one wait: the two events carry a pointer to the waiter's condition while it waits.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace ZelSource {

class ManualResetEvent {
public:
    ManualResetEvent() = default;
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const { return set_.load(); }
    // Waits at most milliseconds; true when the event is set.
    bool WaitFor(unsigned milliseconds) const;
    // Waits until the event is set.
    void Wait() const;

    // Waits at most milliseconds for either event: 0 when the first is set (also when both are), 1 when
    // only the second is, -1 when neither was set in time.
    static int WaitEither(const ManualResetEvent& first, const ManualResetEvent& second, unsigned milliseconds);

private:
    // The condition of a WaitEither in progress, notified by the Set of either of its events.
    struct Watcher {
        std::mutex lock;
        std::condition_variable changed;
    };
    void AddWatcher(const std::shared_ptr<Watcher>& watcher) const;
    void RemoveWatcher(const std::shared_ptr<Watcher>& watcher) const;

    mutable std::mutex lock_;  // guards the writes of set_, the waits on changed_ and watchers_
    mutable std::condition_variable changed_;
    // Written under lock_; read without it by IsSet and by watchers, whose own lock orders the read.
    std::atomic<bool> set_{false};
    // Shared with the setter while it notifies, so that a watcher that has just left keeps its condition.
    mutable std::vector<std::shared_ptr<Watcher>> watchers_;
};

}  // namespace ZelSource
