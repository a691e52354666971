/*
 * Runs one frame's jobs in order on a thread started by the first Push. Push queues under lock_
 * and wakes Run, which runs each job unlocked. Retire sets retiring_, then joins, so jobs still
 * queued run with retired set.
 */
#include "SkyPlateService/rpc/FrameLane.h"

#include <exception>

#include "ZelSource/ZelLog.h"

namespace skyplate::service::rpc {

void FrameLane::Push(Job job) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!retiring_) {
            jobs_.push_back(std::move(job));
            if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
            wake_.notify_one();
            return;
        }
    }
    // Runs after the lock is released, so a retired job answering never holds the lane's lock.
    job(/*retired=*/true);
}

void FrameLane::Retire() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(lock_);
        retiring_ = true;
        thread = std::move(thread_);
        wake_.notify_one();
    }
    if (thread.joinable()) thread.join();
}

void FrameLane::Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return retiring_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // retiring with nothing left
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Read under the lock: any job dequeued after Retire answers without the frame.
        const bool retired = retiring_;
        guard.unlock();
        try {
            job(retired);
        } catch (const std::exception& error) {  // a job answers on its own; nothing may end the lane
            ZEL_EXCEPTION(L"RPC frame request failed: %s", error.what());
        }
        guard.lock();
    }
}

}  // namespace skyplate::service::rpc
