// The configuration program's RPC client on the service's own port, 127.0.0.1:28875: what only that
// fixed port shows (the connection the client makes by itself, a service that vanishes mid-request on
// it). Fixed port: these run only in a network namespace of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SkyPlateFrame/rpc/RpcClient.h"
#include "SkyPlateFrame/rpc/ZelRPC.h"
#include "SkyPlateFrame/rpc/tests/ClientAndServer.h"
#include "ZelSource/network/ZelTCPManager.h"

namespace skyplate::frame::rpc {
namespace {

using namespace skyplate::service::rpc;
using namespace skyplate::protocol;
using testing::Bytes;
using testing::kConfigBlock;
using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

class RpcClientOnServicePort : public testing::ClientAndServer {
protected:
    RpcClientOnServicePort() : ClientAndServer(/*servicePort=*/true) {}
};

// A service that reads the request and then closes the connection without answering: the waiting call
// fails as soon as the close is seen, not after 3000 ms. (A listener of the test's own stands in for a
// service that goes away in the middle of a request.)
TEST_F(RpcClientOnServicePort, ACallWhoseConnectionClosesFailsWithoutWaitingItsTimeOut) {
    DestroyRpcClient();
    StopRpcServer();
    ZelSource::ZelTCPManager listener;
    ASSERT_TRUE(listener.CreateSocket());
    ASSERT_TRUE(listener.Bind(kRpcPort, kRpcAddress));
    ASSERT_TRUE(listener.Listen());
    ASSERT_TRUE(CreateRpcClient());
    std::thread service([&listener] {
        ZelSource::ZelTCPManager accepted;
        if (!listener.Accept(accepted)) return;
        accepted.SetUpAccepted(1, /*blocking=*/true);
        uint8_t request[2048];
        accepted.Receive(request, sizeof request);
        accepted.CloseConnection();
    });
    uint8_t byte = 0;
    bool ok = true;
    const auto start = Clock::now();
    EXPECT_EQ(RpcRequest(RPC_COMMAND_GET_MULTI_ACCESS, &byte, ok, nullptr, 0, 1), -1);
    EXPECT_FALSE(ok);
    EXPECT_LT(ElapsedMs(start), 2000);
    service.join();
}

TEST_F(RpcClientOnServicePort, OneClientPerProcessAndNoneWithoutAService) {
    EXPECT_FALSE(CreateRpcClient()) << "the process already has one";
    DestroyRpcClient();
    StopRpcServer();
    EXPECT_FALSE(CreateRpcClient()) << "nothing listens on 28875";
    EXPECT_TRUE(log_.Contains("Connect(127.0.0.1, 28875) failed"));
    ASSERT_NE(RpcClient(), nullptr);
    EXPECT_FALSE(RpcClient()->IsConnected());
    bool ok = true;
    EXPECT_EQ(RpcRequest(RPC_COMMAND_GET_MULTI_ACCESS, nullptr, ok, nullptr, 0, 0), 0);
    EXPECT_FALSE(ok);

    ASSERT_TRUE(StartRpcServer());
    EXPECT_TRUE(ConnectRpcClient(kRpcAddress, kRpcPort));
    uint8_t byte = 0;
    EXPECT_EQ(RpcRequest(RPC_COMMAND_GET_MULTI_ACCESS, &byte, ok, nullptr, 0, 1), 1);
    EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace skyplate::frame::rpc
