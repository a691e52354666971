#pragma once
// The requests of one frame, one after the other, on a thread of their own: a frame that takes its time
// to answer (up to 4000 ms a request) holds back only the requests for that frame, never the event loop
// or another frame's requests.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace skyplate::service::rpc {

class FrameLane {
public:
    // Runs on the lane's thread. retired: the lane is ending and the job must answer without the frame.
    using Job = std::function<void(bool retired)>;

    FrameLane() = default;
    ~FrameLane() { Retire(); }
    FrameLane(const FrameLane&) = delete;
    FrameLane& operator=(const FrameLane&) = delete;

    // Queues a job; the thread starts with the first one. After Retire, the job runs at once with
    // retired set, on the caller's thread.
    void Push(Job job);
    // Ends the lane: the job that runs finishes, every job still queued runs with retired set, and this
    // returns once the thread has ended. Not from a job.
    void Retire();

private:
    void Run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool retiring_ = false;
    std::thread thread_;  // started by the first Push, joined by Retire
};

}  // namespace skyplate::service::rpc
