#include "SkyPlateService/rpc/Connection.h"

#include <algorithm>
#include <chrono>

#include <boost/asio/write.hpp>

#include "SkyPlateService/rpc/ConnectionManager.h"

namespace skyplate::service::rpc {

using protocol::kRpcHeaderLength;
using protocol::ParseRpcMessage;
using protocol::RPC_KIND_REQUEST;
using protocol::RPC_KIND_RESPONSE;
using protocol::RpcMessageView;
using protocol::RpcRequestEnd;
using protocol::SerializeRpcMessage;

using boost::system::error_code;
namespace asio = boost::asio;

Connection::Connection(asio::ip::tcp::socket socket, ConnectionManager& manager, const ChannelConfiguration& channel,
                       std::shared_ptr<LoopGate> gate)
    : socket_(std::move(socket)),
      manager_(manager),
      channel_(channel),
      gate_(std::move(gate)),
      hold_(socket_.get_executor()) {}

std::optional<ZelSource::TcpConnectionEnds> Connection::Ends() {
    return ZelSource::ConnectionEndsOf(socket_.native_handle());
}

void Connection::Start(RpcPeer peer) {
    peer_ = peer;
    allowed_ = IsAllowed(peer.access);
    ReceiveNext();
}

void Connection::Stop() {
    error_code ignored;
    socket_.close(ignored);
    hold_.cancel();
}

void Connection::ReceiveNext() {
    if (receiving_ || ReceivingPaused() || !socket_.is_open()) return;
    receiving_ = true;
    socket_.async_read_some(
        asio::buffer(received_),
        [self = shared_from_this()](const error_code& error, size_t length) { self->OnReceived(error, length); });
}

void Connection::OnReceived(const error_code& error, size_t length) {
    receiving_ = false;
    if (error) {
        // operation_aborted: the socket was closed here, by whoever stopped the connection.
        if (error != asio::error::operation_aborted) manager_.Stop(shared_from_this());
        return;
    }
    pending_.insert(pending_.end(), received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(length));
    HandlePending(false);
    // The next request may be read while this response is still being written.
    ReceiveNext();
}

void Connection::HandlePending(bool waitedEnough) {
    try {
        while (!pending_.empty() && !ReceivingPaused() && !awaiting_) {
            const size_t end = RpcRequestEnd(pending_.data(), pending_.size(), channel_.name, waitedEnough);
            if (end == 0) {  // the start of a request: its rest is still under way
                hold_.expires_after(std::chrono::milliseconds(kShortRequestHoldMs));
                hold_.async_wait([self = shared_from_this()](const error_code& error) { self->OnHoldExpired(error); });
                return;
            }
            std::vector<uint8_t> message(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end));
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(end));
            OnMessage(message.data(), message.size());
        }
        hold_.cancel();
    } catch (...) {
        // The event loop logs the exception and runs on; this client would otherwise wait forever on a
        // connection that no longer reads, so it sees the connection closed instead.
        manager_.Stop(shared_from_this());
        throw;
    }
}

void Connection::OnHoldExpired(const error_code& error) {
    if (error || !socket_.is_open()) return;  // operation_aborted: the rest came, or the connection ended
    HandlePending(true);
    ReceiveNext();
}

void Connection::OnMessage(const uint8_t* bytes, size_t length) {
    RpcMessageView message;
    if (!ParseRpcMessage(bytes, length, message)) return;  // under 20 bytes
    if (message.kind != RPC_KIND_REQUEST) return;          // the service sends no requests, so takes no responses
    if (message.name != channel_.name) return;             // not meant for this channel: no response at all
    if (!allowed_) {
        LogRefusedRpcRequest(*peer_);
        QueueResponse(message.name, nullptr, 0);
        return;
    }
    if (channel_.submit) {
        awaiting_ = true;
        std::weak_ptr<Connection> weak = shared_from_this();
        // The lane holds no reference: a connection that ends meanwhile is not kept for its answer.
        channel_.submit(message.payload, message.payloadLength, static_cast<int>(answer_.size()),
                        [gate = gate_, weak, name = message.name](std::vector<uint8_t> answer) {
                            gate->Post([weak, name, answer = std::move(answer)] {
                                if (std::shared_ptr<Connection> self = weak.lock()) self->OnAnswered(name, answer);
                            });
                        });
        return;
    }
    answer_.fill(0);
    int answerLength = channel_.handler(message.payload, message.payloadLength, answer_.data(),
                                        static_cast<int>(answer_.size()), message.name.c_str(), channel_.userValue);
    answerLength = std::clamp(answerLength, 0, static_cast<int>(answer_.size()));
    QueueResponse(message.name, answer_.data(), answerLength);
}

void Connection::OnAnswered(const std::string& name, const std::vector<uint8_t>& answer) {
    awaiting_ = false;
    if (!socket_.is_open()) return;  // the connection ended while the frame was asked
    const int length = static_cast<int>(std::min(answer.size(), answer_.size()));
    QueueResponse(name, answer.data(), length);
    HandlePending(false);  // requests that came in while this one waited
    ReceiveNext();
}

void Connection::QueueResponse(const std::string& name, const uint8_t* answer, int answerLength) {
    std::vector<uint8_t> response(static_cast<size_t>(kRpcHeaderLength + answerLength));
    SerializeRpcMessage(name, RPC_KIND_RESPONSE, answer, answerLength, response.data());
    writeQueue_.push_back(std::move(response));
    if (writeQueue_.size() == 1) WriteNext();
}

void Connection::WriteNext() {
    asio::async_write(socket_, asio::buffer(writeQueue_.front()),
                      [self = shared_from_this()](const error_code& error, size_t) { self->OnWritten(error); });
}

void Connection::OnWritten(const error_code& error) {
    if (error) {
        if (error != asio::error::operation_aborted) manager_.Stop(shared_from_this());
        return;
    }
    writeQueue_.pop_front();
    if (!writeQueue_.empty()) WriteNext();
    HandlePending(false);  // requests that came together with those the full queue held back
    ReceiveNext();         // resumes receiving if a full queue had paused it
}

}  // namespace skyplate::service::rpc
