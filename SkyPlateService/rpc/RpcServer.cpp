/*
 * Keeps the process's one RPC server and its event-loop thread in a function-local static that
 * every entry point reaches under the same mutex, so start, stop and the queries never interleave.
 * Start builds the channel configuration and the Server, which binds and listens in its
 * constructor, and then runs the loop on a new thread. Stop ends the loop, joins the thread and
 * only then destroys the server. A failed start leaves its reason as text for the service's
 * status.
 */
#include "SkyPlateService/rpc/RpcServer.h"

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Protocol/RpcMessage.h"
#include "SkyPlateService/rpc/ChannelConfiguration.h"
#include "SkyPlateService/rpc/RpcHandler.h"
#include "SkyPlateService/rpc/Server.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/TcpSocketTable.h"

namespace skyplate::service::rpc {

using protocol::kRpcAddress;
using protocol::kRpcChannelName;
using protocol::kRpcPort;

namespace {

// The process's one RPC server and the thread that runs its event loop.
struct RunningServer {
    std::mutex lock;  // start and stop
    // Held here rather than on the stack because the Server keeps only a reference to it, and it
    // must outlive the server.
    ChannelConfiguration channel;
    std::unique_ptr<Server> server;
    std::thread loop;
    std::string startFailure;  // why the last start failed

    void Stop() {
        if (!server) return;
        server->Stop();
        loop.join();  // the server must not go while its loop still runs a handler
        server.reset();
    }
    // At static destruction this stops a server that is still running, so the thread is joined
    // before it is destroyed.
    ~RunningServer() { Stop(); }
};

RunningServer& Running() {
    static RunningServer running;
    return running;
}

}  // namespace

bool StartRpcServer() { return StartRpcServer(kRpcAddress, kRpcPort); }

bool StartRpcServer(const std::string& address, int port) {
    RunningServer& running = Running();
    std::lock_guard<std::mutex> guard(running.lock);
    if (running.server) return false;
    running.startFailure.clear();
    if (port < 0 || port > 65535) return false;
    try {
        running.channel = ChannelConfiguration{kRpcChannelName, &HandleRequest, 0, &SubmitRequest, &CheckRpcPeer};
        auto server = std::make_unique<Server>(address, static_cast<uint16_t>(port), running.channel);
        // The thread gets the raw pointer; if starting the thread throws, the local unique_ptr
        // destroys the server and the std::exception branch below records the reason.
        running.loop = std::thread([loop = server.get()] { loop->Run(); });
        running.server = std::move(server);
        return true;
    } catch (const boost::system::system_error& error) {
        running.startFailure = "TCP port " + std::to_string(port) + ": " + error.code().message();
        // A port already taken replaces the generic text with the holding process, as in "TCP port
        // 28875 held by process 12 (nc)".
        if (error.code() == boost::asio::error::address_in_use) {
            running.startFailure = "TCP port " + std::to_string(port) + " held by " +
                                   ZelSource::DescribePortHolder(static_cast<uint16_t>(port));
            ZEL_EXCEPTION(L"RPC channel off: %s on %s", running.startFailure.c_str(), address.c_str());
        } else {
            ZEL_EXCEPTION(L"RPC server on %s:%d: %s", address.c_str(), port, error.what());
        }
        return false;
    } catch (const std::exception& error) {
        running.startFailure = error.what();
        ZEL_EXCEPTION(L"RPC server on %s:%d: %s", address.c_str(), port, error.what());
        return false;
    }
}

void StopRpcServer() {
    RunningServer& running = Running();
    std::lock_guard<std::mutex> guard(running.lock);
    running.Stop();
}

bool IsRpcServerRunning() {
    RunningServer& running = Running();
    std::lock_guard<std::mutex> guard(running.lock);
    return running.server != nullptr;
}

std::string RpcServerStartFailure() {
    RunningServer& running = Running();
    std::lock_guard<std::mutex> guard(running.lock);
    return running.startFailure;
}

int RpcServerPort() {
    RunningServer& running = Running();
    std::lock_guard<std::mutex> guard(running.lock);
    // Read from the server, so after a start on port 0 this gives the port that was actually
    // chosen.
    return running.server ? running.server->Port() : 0;
}

}  // namespace skyplate::service::rpc
