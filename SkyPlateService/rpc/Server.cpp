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
    if (channel_.checkPeer) {
        checker_ = std::make_unique<PeerCheckWorker>(channel_.checkPeer);
        LogRpcAccessSource();
    }
    const tcp::endpoint endpoint(asio::ip::make_address(address), port);
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    Accept();
}

Server::~Server() {
    gate_->Close();  // lanes and the peer check that answer from now on find no loop to hand their answers to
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
    auto connection = std::make_shared<Connection>(std::move(socket), manager_, channel_, gate_);
    manager_.Add(connection);  // holds its place under the cap while its peer is looked up
    if (checker_)
        CheckPeer(connection);
    else
        connection->Start(RpcPeer{std::nullopt, RpcPeerAccess::SERVICE_USER});
}

void Server::CheckPeer(const std::shared_ptr<Connection>& connection) {
    std::optional<ZelSource::TcpConnectionEnds> ends = connection->Ends();
    if (!ends) {  // reset by the peer already: nobody to serve
        manager_.Stop(connection);
        return;
    }
    std::weak_ptr<Connection> weak = connection;
    checker_->Check(*ends, [this, gate = gate_, weak](RpcPeer peer) {
        gate->Post([this, weak, peer] {
            if (std::shared_ptr<Connection> checked = weak.lock()) OnPeerChecked(checked, peer);
        });
    });
}

void Server::OnPeerChecked(const std::shared_ptr<Connection>& connection, RpcPeer peer) {
    if (!connection->IsOpen()) return;  // stopped meanwhile
    // A user who may not use the channel must not take the places of those who may.
    if (!IsAllowed(peer.access) && manager_.CountRefused() >= kRpcMaxRefusedConnections) {
        ZEL_EXCEPTION_LIMITED(refusalLog_, L"RPC connection refused: %zu connections of refused users are open",
                              manager_.CountRefused());
        manager_.Stop(connection);
        return;
    }
    connection->Start(peer);
}

}  // namespace skyplate::service::rpc
