#include "SkyPlateService/rpc/RpcServer.h"

#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "SkyPlateService/rpc/ChannelConfiguration.h"
#include "SkyPlateService/rpc/RpcHandler.h"
#include "Protocol/RpcMessage.h"
#include "SkyPlateService/rpc/Server.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::rpc {

using protocol::kRpcAddress;
using protocol::kRpcChannelName;
using protocol::kRpcPort;

namespace {

// The process's one RPC server and the thread that runs its event loop.
struct RunningServer {
    std::mutex lock;  // start and stop
    ChannelConfiguration channel;
    std::unique_ptr<Server> server;
    std::thread loop;

    void Stop() {
        if (!server) return;
        server->Stop();
        loop.join();  // the server must not go while its loop still runs a handler
        server.reset();
    }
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
    if (port < 0 || port > 65535) return false;
    try {
        running.channel = ChannelConfiguration{kRpcChannelName, &HandleRequest, 0};
        auto server = std::make_unique<Server>(address, static_cast<uint16_t>(port), running.channel);
        running.loop = std::thread([loop = server.get()] { loop->Run(); });
        running.server = std::move(server);
        return true;
    } catch (const std::exception& error) {
        ZEL_DEBUG(L"RPC server on %s:%d: %s", address.c_str(), port, error.what());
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

int RpcServerPort() {
    RunningServer& running = Running();
    std::lock_guard<std::mutex> guard(running.lock);
    return running.server ? running.server->Port() : 0;
}

}  // namespace skyplate::service::rpc
