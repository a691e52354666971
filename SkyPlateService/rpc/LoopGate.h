#pragma once
// The way into the event loop for other threads (a frame's lane handing back an answer): work is posted
// for as long as the loop's server exists, and dropped once it is going. Internal to the RPC library.
#include <functional>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace skyplate::service::rpc {

class LoopGate {
public:
    explicit LoopGate(boost::asio::io_context& io) : io_(&io) {}

    void Post(std::function<void()> work) {
        std::lock_guard<std::mutex> guard(lock_);
        if (io_) boost::asio::post(*io_, std::move(work));
    }
    // From here on Post drops its work; the server calls it before its event loop goes.
    void Close() {
        std::lock_guard<std::mutex> guard(lock_);
        io_ = nullptr;
    }

private:
    std::mutex lock_;
    boost::asio::io_context* io_;
};

}  // namespace skyplate::service::rpc
