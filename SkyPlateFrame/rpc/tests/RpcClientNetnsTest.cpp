// The configuration program's RPC client against the service's real RPC server on 127.0.0.1:28875, in
// front of an emulated frame. Fixed port: these run only in a network namespace of their own.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "SkyPlateFrame/rpc/RpcClient.h"
#include "SkyPlateFrame/rpc/ZelRPC.h"
#include "Protocol/PacketIdentifiers.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"
#include "SkyPlateService/rpc/RpcHandler.h"
#include "Protocol/RpcMessage.h"
#include "SkyPlateService/rpc/RpcServer.h"
#include "SkyPlateService/rpc/tests/ChannelFrame.h"
#include "ZelSource/ZelEvt.h"
#include "ZelSource/network/ZelTCPManager.h"
#include "ZelSource/network/tests/NetTestSupport.h"

namespace skyplate::frame::rpc {
namespace {

using namespace skyplate::protocol;
using namespace skyplate::service::rpc;
using skyplate::service::rpc::testing::ChannelFrame;
using skyplate::tests::LogCapture;
using skyplate::tests::ScopedEnvironment;
using skyplate::tests::TempFolder;
using skyplate::tests::WaitUntil;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const DeviceIdentifier kFrame = {1, 2, 3, 4, 5, 6, 7, 8};  // "0102030405060708", key 36
const Bytes kConfigBlock = [] {
    Bytes block(38, 0);
    block[1] = 26;
    for (int i = 0; i < 8; ++i) block[2 + i] = kFrame[i];
    block[35] = 55;
    return block;
}();

long ElapsedMs(Clock::time_point since) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

class RpcClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!skyplate::tests::InPrivateNetworkNamespace())
            GTEST_SKIP() << "needs a network namespace with loopback only (label netns)";
        frame_ = std::make_unique<ChannelFrame>(folder_ / "frame", kFrame);
        frame_->frame->Answer(PACKET_IDEN_GET_CONFIG, kConfigBlock);
        ASSERT_TRUE(frame_->Open());
        frame_->server->multiAccess = 1;
        AddRpcServer(frame_->key, frame_->server.get());
        SetRpcDeviceListProvider([this] { return std::vector<std::string>{frame_->text}; });
        ASSERT_TRUE(StartRpcServer());
        ASSERT_TRUE(CreateRpcClient());
        SelectRpcDevice(frame_->text);
    }

    void TearDown() override {
        DestroyRpcClient();
        StopRpcServer();
        SetRpcDeviceListProvider(nullptr);
        if (frame_) RemoveRpcServer(frame_->key, frame_->server.get());
    }

    LogCapture log_;  // first: it outlives every thread that logs
    TempFolder folder_;
    ScopedEnvironment deviceDir_{"SKYPLATE_DEVICE_DIR", folder_.Path()};
    std::unique_ptr<ChannelFrame> frame_;
};

TEST_F(RpcClientTest, ExpectedOneByteWithAOneByteAnswerSucceeds) {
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

TEST_F(RpcClientTest, AnEmptyAnswerSucceedsOnlyWhenNoneWasExpected) {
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

TEST_F(RpcClientTest, ARequestReachesTheFrameAndItsAnswerComesBack) {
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
TEST_F(RpcClientTest, NoResponseWithin3000MsFailsAndALateOneIsDropped) {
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

TEST_F(RpcClientTest, AfterTheServiceClosedTheConnectionEveryRequestFailsAtOnce) {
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
    ASSERT_TRUE(StartRpcServer());
    bool ok = true;
    EXPECT_EQ(RpcRequest(RPC_COMMAND_GET_MULTI_ACCESS, nullptr, ok, nullptr, 0, 0), 0);
    EXPECT_FALSE(RpcClient()->IsConnected());
}

// A service that reads the request and then closes the connection without answering: the waiting call
// fails as soon as the close is seen, not after 3000 ms. (A listener of the test's own stands in for a
// service that goes away in the middle of a request.)
TEST_F(RpcClientTest, ACallWhoseConnectionClosesFailsWithoutWaitingItsTimeOut) {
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

TEST_F(RpcClientTest, TheSelectedDeviceDecidesWhereRequestsGo) {
    struct Case {
        const char* text;
        unsigned key;  // the key afterwards
    } cases[] = {
        {"1020304050607080", 576},
        {"010203040506070", 576},     // 15 characters: the key stays
        {"0102030405060708:", 36},    // 17, as the device list gives it
        {"01020304050607ZZ", 36},     // not hexadecimal: the key stays
        {"ffeeddccbbaa9988", 1564},
        {"", 1564},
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

TEST_F(RpcClientTest, OneClientPerProcessAndNoneWithoutAService) {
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
