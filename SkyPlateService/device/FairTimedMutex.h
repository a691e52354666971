#pragma once
// A recursive mutex with a bounded wait that serves waiters in arrival order.
//
// The talk thread of a packet server reads without pause, releasing the I/O lock and taking it again
// at once. With an ordinary mutex it would win every time and starve a writer; here the writer, having
// arrived first, gets the lock next.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ZelSource {

class FairTimedMutex {
public:
    // True when the lock was taken (or is already held by this thread) within the time. When the lock is
    // busy, onQueued runs once this caller has its place in the line, before it waits: the place to ask
    // the holder to let go.
    bool TryLockFor(unsigned milliseconds, const std::function<void()>& onQueued = nullptr);
    // Waits as long as the holder keeps the lock; for owners whose holders all keep it briefly.
    void Lock();
    void Unlock();

private:
    bool Acquire(std::unique_lock<std::mutex>& guard, const unsigned* milliseconds,
                 const std::function<void()>& onQueued);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread::id owner_;
    int depth_ = 0;
    std::deque<uint64_t> waiting_;  // tickets in arrival order
    uint64_t nextTicket_ = 0;
};

// Holds a FairTimedMutex for a scope when TryLockFor succeeded.
class FairTimedLock {
public:
    FairTimedLock(FairTimedMutex& mutex, unsigned milliseconds, const std::function<void()>& onQueued = nullptr)
        : mutex_(mutex), owns_(mutex.TryLockFor(milliseconds, onQueued)) {}
    ~FairTimedLock() {
        if (owns_) mutex_.Unlock();
    }
    FairTimedLock(const FairTimedLock&) = delete;
    FairTimedLock& operator=(const FairTimedLock&) = delete;
    bool OwnsLock() const { return owns_; }

private:
    FairTimedMutex& mutex_;
    bool owns_;
};

}  // namespace ZelSource
