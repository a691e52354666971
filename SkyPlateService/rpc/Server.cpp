#include "SkyPlateService/rpc/Server.h"

#include <chrono>
#include <exception>
#include <memory>

#include "SkyPlateService/rpc/Connection.h"
#include "SkyPlateService/rpc/RpcServer.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::rpc {

using boost::system::error_code;
namespace asio = boost::asio;
using asio::ip::tcp;

Server::Server(const std::string& address, uint16_t port, const ChannelConfiguration& channel)
    : acceptor_(io_), acceptRetry_(io_), channel_(channel), gate_(std::make_shared<LoopGate>(io_)) {
    const tcp::endpoint endpoint(asio::ip::make_address(address), port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    Accept();
}

Server::~Server() {
    gate_->Close();  // lanes that answer from now on find no loop to hand their answers to
    error_code ignored;
    acceptor_.close(ignored);
    manager_.StopAll();
}

void Server::Run() {
    for (;;) {
        try {
            io_.run();
            return;
        } catch (const std::exception& error) {
            ZEL_EXCEPTION(L"RPC event loop caught an exception: %s", error.what());
        } catch (...) {
            ZEL_EXCEPTION(L"RPC event loop caught an unknown exception");
        }
    }
}

void Server::Stop() { io_.stop(); }

void Server::Accept() {
    acceptor_.async_accept(
        [this](const error_code& error, tcp::socket socket) { OnAccepted(error, std::move(socket)); });
}

void Server::OnAccepted(const error_code& error, tcp::socket socket) {
    if (!acceptor_.is_open()) return;
    if (error) {
        // Accepting again at once would spin while the failure lasts (no descriptors left, say).
        ZEL_EXCEPTION_LIMITED(acceptFailureLog_, L"RPC accept failed: %s (%zu connections open)",
                              error.message().c_str(), manager_.Count());
        acceptRetry_.expires_after(std::chrono::milliseconds(kAcceptRetryMs));
        acceptRetry_.async_wait([this](const error_code& waitError) {
            if (!waitError && acceptor_.is_open()) Accept();
        });
        return;
    }
    Accept();  // first, so that nothing below can leave the server without a pending accept
    if (manager_.Count() >= kRpcMaxConnections) {
        ZEL_EXCEPTION_LIMITED(refusalLog_, L"RPC connection refused: %zu connections are open already",
                              manager_.Count());
        error_code ignored;
        socket.close(ignored);
        return;
    }
    // Looked up now, while the peer's socket surely exists: its user is in the kernel's socket table.
    RpcPeer peer{std::nullopt, RpcPeerAccess::SERVICE_USER};
    if (channel_.checkPeer) peer = channel_.checkPeer(socket.native_handle());
    // A user who may not use the channel must not take the places of those who may.
    if (!IsAllowed(peer.access) && manager_.CountRefused() >= kRpcMaxRefusedConnections) {
        ZEL_EXCEPTION_LIMITED(refusalLog_, L"RPC connection refused: %zu connections of refused users are open",
                              manager_.CountRefused());
        error_code ignored;
        socket.close(ignored);
        return;
    }
    manager_.Start(std::make_shared<Connection>(std::move(socket), manager_, channel_, gate_, peer));
}

}  // namespace skyplate::service::rpc
