#include "ZelSource/ManualResetEvent.h"

#include <algorithm>
#include <chrono>

namespace ZelSource {

void ManualResetEvent::Set() {
    std::vector<std::shared_ptr<Watcher>> watchers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (set_) return;  // its waiters have been woken already; a set event wakes nobody twice
        set_ = true;
        watchers = watchers_;
    }
    // Notified after the lock is released, so that a woken waiter does not at once block on it again.
    changed_.notify_all();
    for (const std::shared_ptr<Watcher>& watcher : watchers) {
        // Taking the watcher's lock once orders this after its look at the events: it either saw set_ or
        // is waiting by now and gets the notification.
        { std::lock_guard<std::mutex> watching(watcher->lock); }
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

void ManualResetEvent::AddWatcher(const std::shared_ptr<Watcher>& watcher) const {
    std::lock_guard<std::mutex> guard(lock_);
    watchers_.push_back(watcher);
}

void ManualResetEvent::RemoveWatcher(const std::shared_ptr<Watcher>& watcher) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = std::find(watchers_.begin(), watchers_.end(), watcher);
    if (found != watchers_.end()) watchers_.erase(found);
}

int ManualResetEvent::WaitEither(const ManualResetEvent& first, const ManualResetEvent& second, unsigned milliseconds) {
    auto which = [&] { return first.IsSet() ? 0 : second.IsSet() ? 1 : -1; };
    if (int set = which(); set >= 0 || milliseconds == 0) return set;
    auto watcher = std::make_shared<Watcher>();
    first.AddWatcher(watcher);
    second.AddWatcher(watcher);
    int set = -1;  // what the wait saw: a reset right after it does not turn a wake-up into a time-out
    {
        std::unique_lock<std::mutex> watching(watcher->lock);
        watcher->changed.wait_for(watching, std::chrono::milliseconds(milliseconds), [&] {
            set = which();
            return set >= 0;
        });
    }
    first.RemoveWatcher(watcher);
    second.RemoveWatcher(watcher);
    return set;
}

}  // namespace ZelSource
