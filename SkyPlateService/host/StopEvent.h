#pragma once
// The service's stop event: set once by the stop control, waited on by the device loop, and by every pause
// the service thread takes, so that a stop cuts any of them short. Once set it stays set.
#include <condition_variable>
#include <mutex>

namespace skyplate::service::host {

class StopEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // Waits at most milliseconds; true when the event is set.
    bool WaitFor(unsigned milliseconds) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace skyplate::service::host
