#pragma once
// Who is at the other end of each new connection, found on a thread of its own: the answer needs the
// kernel's socket diagnostics and may need the account database (which can be on another machine), and
// the event loop must go on serving everyone else meanwhile. Internal to the RPC library.
//
// Jobs are answered in the order they came; the connection cap bounds how many can wait.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "SkyPlateService/rpc/ChannelConfiguration.h"

namespace skyplate::service::rpc {

class PeerCheckWorker {
public:
    using Done = std::function<void(RpcPeer peer)>;

    explicit PeerCheckWorker(RpcPeerCheck check);
    // Waits for the job in progress; jobs still queued are dropped without an answer.
    ~PeerCheckWorker();
    PeerCheckWorker(const PeerCheckWorker&) = delete;
    PeerCheckWorker& operator=(const PeerCheckWorker&) = delete;

    // Any thread. done runs on the worker's thread with the check's answer.
    void Check(const ZelSource::TcpConnectionEnds& ends, Done done);

private:
    struct Job {
        ZelSource::TcpConnectionEnds ends;
        Done done;
    };
    void Run();

    const RpcPeerCheck check_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;   // under lock_
    bool stopping_ = false;  // under lock_
    std::thread thread_;     // last: starts once everything above is ready
};

}  // namespace skyplate::service::rpc
