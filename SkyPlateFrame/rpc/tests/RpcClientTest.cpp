// The configuration program's RPC client against the service's real RPC server on a free loopback port,
// in front of an emulated frame: requests and answers, the time-out, a closed connection, the selected
// device. The client's receive thread and the server's event loop run beside the test's own thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SkyPlateFrame/rpc/RpcClient.h"
#include "SkyPlateFrame/rpc/ZelRPC.h"
#include "SkyPlateFrame/rpc/tests/ClientAndServer.h"
#include "ZelSource/ZelEvt.h"
#include "tests/support/Wait.h"

namespace skyplate::frame::rpc {
namespace {

using namespace skyplate::service::rpc;
using namespace skyplate::protocol;
using skyplate::tests::WaitUntil;
using testing::Bytes;
using testing::kConfigBlock;
using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

class RpcClientOnFreePort : public testing::ClientAndServer {
protected:
    RpcClientOnFreePort() : ClientAndServer(/*servicePort=*/false) {}
};

TEST_F(RpcClientOnFreePort, ExpectedOneByteWithAOneByteAnswerSucceeds) {
    uint8_t byte = 0xEE;
    bool ok = false;
    EXPECT_EQ(RpcRequest(RPC_COMMAND_GET_MULTI_ACCESS, &byte, ok, nullptr, 0, 1), 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(byte, 1);

    frame_->server->multiAccess = 0;
    EXPECT_EQ(RpcRequest(RPC_COMMAND_GET_MULTI_ACCESS, &byte, ok, nullptr, 0, 1), 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(byte, 0);
}

TEST_F(RpcClientOnFreePort, AnEmptyAnswerSucceedsOnlyWhenNoneWasExpected) {
    ZelSource::ZelEvtHandle configEvent = ZelSource::ZelEvtCreate();
    frame_->server->configEvent = configEvent;
    bool ok = false;
    EXPECT_EQ(RpcRequest(RPC_COMMAND_SET_CONFIG_EVENT, nullptr, ok, nullptr, 0, 0), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ZelSource::ZelEvtWait(configEvent, 2000), 1) << "the service re-reads the frame";

    uint8_t byte = 0xEE;
    SelectRpcDevice("FFFFFFFFFFFFFFFF");  // a key that no frame has
    EXPECT_EQ(RpcRequest(RPC_COMMAND_GET_MULTI_ACCESS, &byte, ok, nullptr, 0, 1), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(byte, 0xEE);
    EXPECT_TRUE(log_.Contains("The server not existed 2040"));

    frame_->server->configEvent = nullptr;
    ZelSource::ZelEvtDestroy(configEvent);
}

TEST_F(RpcClientOnFreePort, ARequestReachesTheFrameAndItsAnswerComesBack) {
    const uint8_t payload[] = {0x5A, 0x5B};
    Bytes block(38, 0xEE);
    bool ok = false;
    EXPECT_EQ(RpcRequest(PACKET_IDEN_GET_CONFIG, block.data(), ok, payload, 2, 38), 38);
    EXPECT_TRUE(ok);
    EXPECT_EQ(block, kConfigBlock);
    ASSERT_EQ(frame_->frame->RequestCount(PACKET_IDEN_GET_CONFIG), 1);
    const Bytes request = frame_->frame->Requests()[0];
    EXPECT_EQ(Bytes(request.begin() + 5, request.begin() + 8), (Bytes{0x5A, 0x5B, 0}));
}

// The frame stays silent, so the service's exchange takes 4000 ms and the client gives up after 3000.
// The frame's answer then comes after all, and its response must not land in the area of the call
// that gave up.
TEST_F(RpcClientOnFreePort, NoResponseWithin3000MsFailsAndALateOneIsDropped) {
    Bytes answer(18, 0xEE);
    bool ok = true;
    const auto start = Clock::now();
    EXPECT_EQ(RpcRequest(PACKET_IDEN_GET_INFO, answer.data(), ok, nullptr, 0, 18), -1);
    const long elapsed = ElapsedMs(start);
    EXPECT_FALSE(ok);
    EXPECT_GE(elapsed, 2950);
    EXPECT_LT(elapsed, 3900) << "the client waits 3000 ms, not for the service's 4000";
    EXPECT_TRUE(log_.Contains("RPC QuillantRPC failed"));

    const int finishedBefore = log_.Count("RPC [finished] request-handle");
    frame_->frame->SendPacket(PACKET_IDEN_GET_INFO, Bytes(18, 0x77));  // the frame answers late
    ASSERT_TRUE(WaitUntil([&] { return log_.Count("RPC [finished] request-handle") > finishedBefore; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the receive loop polls every 8 ms
    EXPECT_EQ(answer, Bytes(18, 0xEE));

    uint8_t byte = 0;
    EXPECT_EQ(RpcRequest(RPC_COMMAND_GET_MULTI_ACCESS, &byte, ok, nullptr, 0, 1), 1) << "not the late response";
    EXPECT_TRUE(ok);
    EXPECT_EQ(byte, 1);
}

TEST_F(RpcClientOnFreePort, AfterTheServiceClosedTheConnectionEveryRequestFailsAtOnce) {
    bool served = false;
    RpcRequest(RPC_COMMAND_GET_MULTI_ACCESS, nullptr, served, nullptr, 0, 0);
    ASSERT_TRUE(served) << "accepted by the service, so that its stop closes the connection in order";
    StopRpcServer();
    ASSERT_TRUE(WaitUntil([] { return !RpcClient()->IsConnected(); }, 2000));
    EXPECT_TRUE(log_.Contains("Client Closed for 0 byte was received"));
    for (int i = 0; i < 2; ++i) {
        uint8_t byte = 0;
        bool ok = true;
        const auto start = Clock::now();
        EXPECT_EQ(RpcRequest(RPC_COMMAND_GET_MULTI_ACCESS, &byte, ok, nullptr, 0, 1), 0);
        EXPECT_FALSE(ok);
        EXPECT_LT(ElapsedMs(start), 1000);
    }
    // The connection is not reopened, even with the service back.
    ASSERT_TRUE(StartRpcServer(protocol::kRpcAddress, port_));
    bool ok = true;
    EXPECT_EQ(RpcRequest(RPC_COMMAND_GET_MULTI_ACCESS, nullptr, ok, nullptr, 0, 0), 0);
    EXPECT_FALSE(RpcClient()->IsConnected());
}

TEST_F(RpcClientOnFreePort, TheSelectedDeviceDecidesWhereRequestsGo) {
    struct Case {
        const char* text;
        unsigned key;  // the key afterwards
    } cases[] = {
        {"1020304050607080", 576},  {"010203040506070", 576},  // 15 characters: the key stays
        {"0102030405060708:", 36},                             // 17, as the device list gives it
        {"01020304050607ZZ", 36},                              // not hexadecimal: the key stays
        {"ffeeddccbbaa9988", 1564}, {"", 1564},
    };
    for (const Case& c : cases) {
        SelectRpcDevice(c.text);
        const RpcDeviceSelection selected = SelectedRpcDevice();
        EXPECT_EQ(selected.identifier, c.text);
        EXPECT_EQ(selected.serverKey, c.key) << c.text;
        EXPECT_TRUE(selected.selected);
    }

    SelectRpcDevice("0807060504030201");  // key 36: the frame's, though not its text
    SelectRpcDevice("080706050403020");   // 15 characters
    uint8_t byte = 0;
    bool ok = false;
    EXPECT_EQ(RpcRequest(RPC_COMMAND_GET_MULTI_ACCESS, &byte, ok, nullptr, 0, 1), 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(byte, 1);
}

}  // namespace
}  // namespace skyplate::frame::rpc
