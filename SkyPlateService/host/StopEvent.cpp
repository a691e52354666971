/*
 * Guards a flag with a mutex and condition variable, so one thread's Set wakes any waiters at
 * once.
 */
#include "SkyPlateService/host/StopEvent.h"

#include <chrono>

namespace skyplate::service::host {

void StopEvent::Set() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        set_ = true;
    }
    changed_.notify_all();
}

void StopEvent::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = false;
}

bool StopEvent::IsSet() const {
    std::lock_guard<std::mutex> guard(lock_);
    return set_;
}

bool StopEvent::WaitFor(unsigned milliseconds) const {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate covers spurious wakeups and a Set that came before the wait; the result tells
    // whether it is set.
    return changed_.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return set_; });
}

}  // namespace skyplate::service::host
