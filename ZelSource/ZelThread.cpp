#include "ZelSource/ZelThread.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>
#include <vector>

#include "ZelSource/ZelLog.h"

namespace ZelSource {

// What the owner and the running thread share. It lives as long as either needs it, so a detached
// thread that ends late never writes into a destroyed owner's bookkeeping.
struct ZelThread::Control {
    std::thread thread;
    std::thread::id workerId;  // written by Start before anyone else sees this control
    std::mutex mutex;          // guards ended and the thread object (join and detach)
    std::condition_variable endedCondition;
    bool ended = false;

    // Waits at most the given time for the worker to end; true when it has.
    bool WaitEnded(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> wait(mutex);
        return endedCondition.wait_for(wait, limit, [this] { return ended; });
    }
    void WaitEnded() {
        std::unique_lock<std::mutex> wait(mutex);
        endedCondition.wait(wait, [this] { return ended; });
    }
};

ZelThread::ZelThread() = default;

ZelThread::~ZelThread() {
    if (GetState() != STATE_STOPPED || HasThread()) Stop();
    WaitForDetachedWorkers();
}

void ZelThread::WaitForDetachedWorkers() {
    std::vector<std::shared_ptr<Control>> detached;
    {
        std::lock_guard<std::mutex> guard(lock_);
        detached.swap(detached_);
    }
    for (const auto& control : detached) {
        if (control->WaitEnded(std::chrono::milliseconds(0))) continue;
        ZEL_EXCEPTION(L"Waiting for a detached thread to end before its object goes");
        control->WaitEnded();
    }
}

void ZelThread::Run() {
    // Waits for the stop request; a short pause keeps the wait from burning a core.
    while (!IsStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ZelThread::Start() {
    std::lock_guard<std::mutex> guard(lock_);
    state_ = STATE_RUNNING;
    if (control_) {
        std::fputs("Thread's created \n", stdout);
        std::fflush(stdout);
        return;
    }
    auto control = std::make_shared<Control>();
    try {
        control->thread = std::thread([this, control] {
            Entry();
            std::lock_guard<std::mutex> ended(control->mutex);
            control->ended = true;
            control->endedCondition.notify_all();
        });
        control->workerId = control->thread.get_id();
        control_ = std::move(control);
    } catch (const std::system_error&) {
        // The thread could not be created: no handle, nothing reported.
    }
}

void ZelThread::Entry() {
    try {
        if (routine)
            routine(userData, this);
        else
            Run();
    } catch (const std::exception& e) {
        ZEL_EXCEPTION(L"Thread ended by exception: %s", e.what());
    } catch (...) {
        ZEL_EXCEPTION(L"Thread ended by unknown exception");
    }
}

void ZelThread::Stop() {
    std::shared_ptr<Control> control;
    {
        std::lock_guard<std::mutex> guard(lock_);
        state_ = STATE_STOPPED;
        control = control_;
    }
    if (!control) return;
    if (control->workerId == std::this_thread::get_id()) return;  // a worker never joins itself
    WakeForStop();
    ZEL_DEBUG(L"Waiting the thread terminate signal");
    control->WaitEnded(std::chrono::milliseconds(kStopWaitMs));
    bool detached = false;
    {
        // Two threads may stop the same worker at once: only the first joins or detaches it.
        std::lock_guard<std::mutex> guard(control->mutex);
        if (control->thread.joinable()) {
            if (control->ended) {
                control->thread.join();  // it has set ended, so it is leaving now
            } else {
                control->thread.detach();
                detached = true;
            }
        }
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (control_ == control) control_.reset();
        if (detached) detached_.push_back(control);
    }
    if (detached) ZEL_EXCEPTION(L"Thread did not end within %u ms, detached", kStopWaitMs);
    ZEL_DEBUG(L"Thread terminated");
}

bool ZelThread::IsStopRequested() const { return GetState() == STATE_STOPPED; }

int ZelThread::GetState() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_;
}

void ZelThread::SetState(int state) {
    std::lock_guard<std::mutex> guard(lock_);
    state_ = state;
}

bool ZelThread::HasThread() const {
    std::lock_guard<std::mutex> guard(lock_);
    return control_ != nullptr;
}

}  // namespace ZelSource
