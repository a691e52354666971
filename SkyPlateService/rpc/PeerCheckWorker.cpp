/*
 * Runs the peer check on one thread started by the constructor. Check queues ends and callback
 * under lock_, Run answers them in arrival order, and the destructor sets stopping_ and joins.
 */
#include "SkyPlateService/rpc/PeerCheckWorker.h"

#include <exception>

#include "ZelSource/ZelLog.h"

namespace skyplate::service::rpc {

PeerCheckWorker::PeerCheckWorker(RpcPeerCheck check) : check_(check), thread_([this] { Run(); }) {}

PeerCheckWorker::~PeerCheckWorker() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void PeerCheckWorker::Check(const ZelSource::TcpConnectionEnds& ends, Done done) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        jobs_.push_back(Job{ends, std::move(done)});
    }
    wake_.notify_one();
}

void PeerCheckWorker::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
            // Tested before the queue, so once stopping, queued jobs get no answer.
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        RpcPeer peer;  // a check that fails leaves the peer unknown: refused
        try {
            peer = check_(job.ends);
        } catch (const std::exception& error) {
            ZEL_EXCEPTION(L"RPC peer check failed: %s", error.what());
        }
        // Called outside the lock, even after a thrown check, so each dequeued connection gets its
        // answer.
        job.done(peer);
    }
}

}  // namespace skyplate::service::rpc
