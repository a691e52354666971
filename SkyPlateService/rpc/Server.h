#pragma once
// The RPC channel's listening server on Boost.Asio: one event loop, the acceptor and the live
// connections. Internal to the RPC library (it includes Asio); the rest of the service uses RpcServer.h.
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "SkyPlateService/rpc/ChannelConfiguration.h"
#include "SkyPlateService/rpc/ConnectionManager.h"
#include "SkyPlateService/rpc/LoopGate.h"
#include "SkyPlateService/rpc/PeerCheckWorker.h"
#include "ZelSource/ZelLogLimit.h"

namespace skyplate::service::rpc {

class Server {
public:
    static constexpr unsigned kAcceptRetryMs = 50;  // pause after a failed accept (out of descriptors)

    // Opens the listening socket with address reuse, binds it to address:port (port 0: any free one),
    // listens and posts the first accept. Throws boost::system::system_error when any step fails.
    // channel must outlive the server.
    Server(const std::string& address, uint16_t port, const ChannelConfiguration& channel);
    // Closes the acceptor and every connection. The thread that ran Run must have ended.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The event loop, on the one thread that serves the channel: accepts, receives, the handler and
    // writes all run here, one at a time; requests that wait for a frame run on its lane instead and
    // come back through the loop's gate. An exception that escapes a handler is logged and the loop runs
    // again. Returns once Stop was called.
    void Run();
    void Stop();  // any thread; Run returns after the handler in progress
    uint16_t Port() const { return port_; }

private:
    void Accept();
    void OnAccepted(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);
    // Asks the worker who is at the other end; the connection reads nothing until the answer is back.
    void CheckPeer(const std::shared_ptr<Connection>& connection);
    void OnPeerChecked(const std::shared_ptr<Connection>& connection, RpcPeer peer);

    boost::asio::io_context io_;  // first: destroyed last, after everything that uses it
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer acceptRetry_;
    ConnectionManager manager_;
    const ChannelConfiguration& channel_;
    std::shared_ptr<LoopGate> gate_;
    std::unique_ptr<PeerCheckWorker> checker_;  // with the channel's peer check only; after gate_: goes first
    uint16_t port_ = 0;
    ZelSource::ZelLogLimit acceptFailureLog_;
    ZelSource::ZelLogLimit refusalLog_;
};

}  // namespace skyplate::service::rpc
