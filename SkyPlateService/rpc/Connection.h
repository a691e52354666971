#pragma once
// One accepted client of the RPC channel. Internal to the RPC library: it includes Boost.Asio, which
// the rest of the service never sees (it includes RpcServer.h).
//
// Shared-owned by the ConnectionManager and by the operations pending on it; everything runs on the
// event-loop thread.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "SkyPlateService/rpc/ChannelConfiguration.h"
#include "Protocol/RpcMessage.h"

namespace skyplate::service::rpc {

class ConnectionManager;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // Responses waiting to be written before the connection stops reading: a client that sends
    // requests without reading the answers holds at most this many in the service's memory.
    static constexpr size_t kMaxQueuedResponses = 8;
    // How long the start of a request shorter than its request header waits for the rest before it is
    // taken as the whole (malformed) message.
    static constexpr int kShortRequestHoldMs = 200;

    Connection(boost::asio::ip::tcp::socket socket, ConnectionManager& manager,
               const ChannelConfiguration& channel);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Start();  // posts the first receive
    void Stop();   // closes the socket; pending operations end with operation_aborted

private:
    void ReceiveNext();
    void OnReceived(const boost::system::error_code& error, size_t length);
    // Answers every whole request in pending_, as long as the write queue has room.
    void HandlePending(bool waitedEnough);
    void OnHoldExpired(const boost::system::error_code& error);
    // Parses one message and queues the response that it asks for, if any.
    void OnMessage(const uint8_t* bytes, size_t length);
    void QueueResponse(const std::string& name, const uint8_t* answer, int answerLength);
    void WriteNext();
    void OnWritten(const boost::system::error_code& error);
    bool ReceivingPaused() const { return writeQueue_.size() >= kMaxQueuedResponses; }

    boost::asio::ip::tcp::socket socket_;
    ConnectionManager& manager_;
    const ChannelConfiguration& channel_;
    std::array<uint8_t, protocol::kRpcMaxMessage> received_{};  // moved to pending_ before the next receive is posted
    std::vector<uint8_t> pending_;                     // received bytes of requests not yet answered
    boost::asio::steady_timer hold_;                   // runs while pending_ holds a request's first bytes
    std::array<uint8_t, protocol::kRpcMaxPayload> answer_{};
    std::deque<std::vector<uint8_t>> writeQueue_;  // front is being written; one write at a time
    bool receiving_ = false;                       // a receive is posted
};

}  // namespace skyplate::service::rpc
