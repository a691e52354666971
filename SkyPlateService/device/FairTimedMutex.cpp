/*
 * A recursive lock that serves waiters in arrival order, built on one std::mutex and a condition
 * variable. Each new caller puts a ticket in waiting_ and waits until depth_ is zero and its
 * ticket is at the front. A thread that already owns the lock only raises depth_. Unlock by the
 * owner frees the lock at depth zero and wakes every waiter to check again. Calls from other
 * threads are ignored.
 */
#include "SkyPlateService/device/FairTimedMutex.h"

#include <algorithm>
#include <chrono>

namespace ZelSource {

bool FairTimedMutex::TryLockFor(unsigned milliseconds, const std::function<void()>& onQueued) {
    std::unique_lock<std::mutex> guard(mutex_);
    return Acquire(guard, &milliseconds, onQueued);
}

void FairTimedMutex::Lock() {
    std::unique_lock<std::mutex> guard(mutex_);
    Acquire(guard, nullptr, nullptr);
}

bool FairTimedMutex::Acquire(std::unique_lock<std::mutex>& guard, const unsigned* milliseconds,
                             const std::function<void()>& onQueued) {
    std::thread::id me = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return true;
    }
    uint64_t ticket = nextTicket_++;
    waiting_.push_back(ticket);
    auto myTurn = [&] { return depth_ == 0 && waiting_.front() == ticket; };
    if (onQueued && !myTurn()) {
        // mutex_ is released while onQueued runs, so the holder can still call Unlock during the
        // callback.
        guard.unlock();
        onQueued();
        guard.lock();
    }
    if (milliseconds == nullptr) {
        changed_.wait(guard, myTurn);
    } else if (!changed_.wait_for(guard, std::chrono::milliseconds(*milliseconds), myTurn)) {
        waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
        changed_.notify_all();  // the one behind may now be first
        return false;
    }
    waiting_.pop_front();
    owner_ = me;
    depth_ = 1;
    return true;
}

void FairTimedMutex::Unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
    if (--depth_ == 0) {
        owner_ = std::thread::id();
        changed_.notify_all();
    }
}

}  // namespace ZelSource
