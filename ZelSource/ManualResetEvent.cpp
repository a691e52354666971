#include "ZelSource/ManualResetEvent.h"

#include <algorithm>
#include <chrono>

namespace ZelSource {

void ManualResetEvent::Set() {
    std::lock_guard<std::mutex> guard(lock_);
    if (set_) return;  // its waiters have been woken already; a set event wakes nobody twice
    set_ = true;
    changed_.notify_all();
    // Under lock_, so that a watcher cannot leave (and its condition go) while it is being notified. The
    // watcher's lock is taken for the notification: a watcher that has looked at set_ under its lock is
    // either waiting by now or looks again after this.
    for (Watcher* watcher : watchers_) {
        std::lock_guard<std::mutex> watching(watcher->lock);
        watcher->changed.notify_all();
    }
}

void ManualResetEvent::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = false;
}

bool ManualResetEvent::WaitFor(unsigned milliseconds) const {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return set_.load(); });
}

void ManualResetEvent::Wait() const {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [this] { return set_.load(); });
}

void ManualResetEvent::AddWatcher(Watcher* watcher) const {
    std::lock_guard<std::mutex> guard(lock_);
    watchers_.push_back(watcher);
}

void ManualResetEvent::RemoveWatcher(Watcher* watcher) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = std::find(watchers_.begin(), watchers_.end(), watcher);
    if (found != watchers_.end()) watchers_.erase(found);
}

int ManualResetEvent::WaitEither(const ManualResetEvent& first, const ManualResetEvent& second,
                                 unsigned milliseconds) {
    auto which = [&] { return first.IsSet() ? 0 : second.IsSet() ? 1 : -1; };
    if (int set = which(); set >= 0 || milliseconds == 0) return set;
    Watcher watcher;
    first.AddWatcher(&watcher);
    second.AddWatcher(&watcher);
    int set = -1;  // what the wait saw: a reset right after it does not turn a wake-up into a time-out
    {
        std::unique_lock<std::mutex> watching(watcher.lock);
        watcher.changed.wait_for(watching, std::chrono::milliseconds(milliseconds), [&] {
            set = which();
            return set >= 0;
        });
    }
    first.RemoveWatcher(&watcher);
    second.RemoveWatcher(&watcher);
    return set;
}

}  // namespace ZelSource
