#pragma once
// One accepted client of the RPC channel. Internal to the RPC library: it includes Boost.Asio, which
// the rest of the service never sees (it includes RpcServer.h).
//
// Shared-owned by the ConnectionManager and by the operations pending on it; everything runs on the
// event-loop thread. A request that waits for a frame is answered from the frame's lane through the
// loop's gate; the connection then holds its further requests until that answer is queued, so answers
// keep the order of the requests.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "Protocol/RpcMessage.h"
#include "SkyPlateService/rpc/ChannelConfiguration.h"
#include "SkyPlateService/rpc/LoopGate.h"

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

    // Nothing is read until Start: the server first finds out who is at the other end.
    Connection(boost::asio::ip::tcp::socket socket, ConnectionManager& manager, const ChannelConfiguration& channel,
               std::shared_ptr<LoopGate> gate);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The two ends of the connection; none when the peer has already reset it.
    std::optional<ZelSource::TcpConnectionEnds> Ends();
    // peer: who is at the other end, as the server's check found (allowed when the channel has no check).
    // Posts the first receive.
    void Start(RpcPeer peer);
    bool Refused() const { return peer_ && !allowed_; }  // checked, and not allowed on the channel
    bool IsOpen() const { return socket_.is_open(); }
    void Stop();  // closes the socket; pending operations end with operation_aborted

private:
    void ReceiveNext();
    void OnReceived(const boost::system::error_code& error, size_t length);
    // Answers every whole request in pending_, as long as the write queue has room.
    void HandlePending(bool waitedEnough);
    void OnHoldExpired(const boost::system::error_code& error);
    // Parses one message and queues the response that it asks for, if any.
    void OnMessage(const uint8_t* bytes, size_t length);
    // The answer of a request that went through the channel's submit handler, back on the event loop.
    void OnAnswered(const std::string& name, const std::vector<uint8_t>& answer);
    void QueueResponse(const std::string& name, const uint8_t* answer, int answerLength);
    void WriteNext();
    void OnWritten(const boost::system::error_code& error);
    // A full write queue stops reading; so does a request waiting for its answer once a whole message more
    // has come in behind it.
    bool ReceivingPaused() const {
        return writeQueue_.size() >= kMaxQueuedResponses ||
               (awaiting_ && pending_.size() >= static_cast<size_t>(protocol::kRpcMaxMessage));
    }

    boost::asio::ip::tcp::socket socket_;
    ConnectionManager& manager_;
    const ChannelConfiguration& channel_;
    std::shared_ptr<LoopGate> gate_;
    std::optional<RpcPeer> peer_;                               // set by Start
    bool allowed_ = false;                                      // the peer may use the channel
    std::array<uint8_t, protocol::kRpcMaxMessage> received_{};  // moved to pending_ before the next receive is posted
    std::vector<uint8_t> pending_;                              // received bytes of requests not yet answered
    boost::asio::steady_timer hold_;                            // runs while pending_ holds a request's first bytes
    std::array<uint8_t, protocol::kRpcMaxPayload> answer_{};
    std::deque<std::vector<uint8_t>> writeQueue_;  // front is being written; one write at a time
    bool receiving_ = false;                       // a receive is posted
    bool awaiting_ = false;                        // a request waits for its answer from a frame's lane
};

}  // namespace skyplate::service::rpc
