#pragma once
// Worker thread with a cooperative stop and a bounded join.
#include <memory>
#include <mutex>
#include <vector>

namespace ZelSource {

class ZelThread {
public:
    using Routine = void (*)(void* userData, ZelThread* thread);

    enum State : int { STATE_RUNNING = 0, STATE_PAUSED = 1, STATE_STOPPED = 2 };
    static constexpr unsigned kStopWaitMs = 2000;

    ZelThread();
    virtual ~ZelThread();
    ZelThread(const ZelThread&) = delete;
    ZelThread& operator=(const ZelThread&) = delete;

    // Thread body when no routine is set; the default waits until a stop is requested.
    virtual void Run();

    // Starts the thread; on an object whose thread exists prints "Thread's created \n" instead.
    void Start();
    // Requests a stop and waits at most 2000 ms for the thread to end. A thread that has not ended by
    // then is detached and logged: no worker of this system may block without a deadline, so that
    // never happens by design. Call from any thread but the worker itself; two threads may call it at
    // once. The destructor waits for a detached worker that is still running, so that it never runs on
    // a destroyed object (a derived class whose Run outlives its members must wait likewise).
    void Stop();
    bool IsStopRequested() const;
    int GetState() const;
    void SetState(int state);  // a worker may pause itself (state 1)
    bool HasThread() const;

    void* userData = nullptr;
    Routine routine = nullptr;

protected:
    // Called by Stop right after the stop request, before waiting: a worker blocked in a wait of its own
    // can be woken here so that it sees the request at once.
    virtual void WakeForStop() {}

private:
    struct Control;
    void Entry();
    void WaitForDetachedWorkers();

    mutable std::mutex lock_;
    int state_ = STATE_STOPPED;
    std::shared_ptr<Control> control_;                // shared with the running thread; none while no thread exists
    std::vector<std::shared_ptr<Control>> detached_;  // workers that Stop gave up on
};

}  // namespace ZelSource
