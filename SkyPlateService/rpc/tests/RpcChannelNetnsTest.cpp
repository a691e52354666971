// The RPC channel as the service runs it, on 127.0.0.1:28875 over real TCP, in front of the packet
// servers of emulated frames. Fixed port: these run only in a network namespace of their own.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/rpc/RpcHandler.h"
#include "SkyPlateService/rpc/RpcServer.h"
#include "SkyPlateService/rpc/tests/ChannelFrame.h"
#include "SkyPlateService/rpc/tests/RpcTestClient.h"
#include "ZelSource/ZelEvt.h"
#include "ZelSource/network/tests/NetTestSupport.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"

namespace skyplate::service::rpc {
namespace {

using namespace skyplate::protocol;
using skyplate::tests::LogCapture;
using skyplate::tests::ScopedEnvironment;
using skyplate::tests::TempFolder;
using testing::Bytes;
using testing::ChannelFrame;
using testing::RawMessage;
using testing::Request;
using testing::RequestPayload;
using testing::RpcTestClient;

const DeviceIdentifier kFrameA = {1, 2, 3, 4, 5, 6, 7, 8};                          // key 36
const DeviceIdentifier kFrameB = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};  // key 576
const DeviceIdentifier kFrameC = {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88};  // key 1564
const DeviceIdentifier kLikeA = {8, 7, 6, 5, 4, 3, 2, 1};                           // key 36 as well

const Bytes kInfoBlock = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0, 10, 0, 0, 0, 0, 0, 3, 0, 0};

Bytes Shortened(Bytes bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

class RpcChannel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!skyplate::tests::InPrivateNetworkNamespace())
            GTEST_SKIP() << "needs a network namespace with loopback only (label netns)";
        for (const DeviceIdentifier& id : {kFrameA, kFrameB, kFrameC}) ASSERT_TRUE(Plug(id));
        frames_[0]->server->multiAccess = 1;  // A and C take requests, B is being configured
        frames_[2]->server->multiAccess = 1;
        SetRpcDeviceListProvider([this] {
            std::vector<std::string> texts;
            for (const auto& frame : frames_) texts.push_back(frame->text);
            return texts;
        });
        ASSERT_TRUE(StartRpcServer());
        client_ = std::make_unique<RpcTestClient>(kRpcPort);
        ASSERT_TRUE(client_->Connected());
    }

    void TearDown() override {
        client_.reset();
        StopRpcServer();
        SetRpcDeviceListProvider(nullptr);
        for (const auto& frame : frames_) RemoveRpcServer(frame->key, frame->server.get());
    }

    // Plugs a frame in, opens its packet server and registers it, as the device loop does.
    bool Plug(const DeviceIdentifier& id) {
        frames_.push_back(std::make_unique<ChannelFrame>(folder_ / ("frame" + std::to_string(frames_.size())), id));
        ChannelFrame& frame = *frames_.back();
        frame.frame->Answer(PACKET_IDEN_GET_INFO, kInfoBlock);
        if (!frame.Open()) return false;
        AddRpcServer(frame.key, frame.server.get());
        return true;
    }
    ChannelFrame& A() { return *frames_[0]; }
    ChannelFrame& B() { return *frames_[1]; }

    LogCapture log_;  // first: it outlives every thread that logs
    TempFolder folder_;
    ScopedEnvironment deviceDir_{"SKYPLATE_DEVICE_DIR", folder_.Path()};
    std::vector<std::unique_ptr<ChannelFrame>> frames_;
    std::unique_ptr<RpcTestClient> client_;
};

// Every row of the failure table, one after the other on one connection: a request that gets no
// response leaves the connection served, as the next row shows.
TEST_F(RpcChannel, BadRequestsGetAnEmptyAnswerOrNoneAndTheConnectionStaysServed) {
    struct Case {
        const char* what;
        Bytes request;
        bool answered;       // an empty response; otherwise none at all
        const char* logged;  // nullptr: nothing particular
    } cases[] = {
        {"20-byte request, empty payload", RawMessage(kRpcChannelName, 1, {}), true, "Invalid input packet"},
        {"15-byte payload", RawMessage(kRpcChannelName, 1, Bytes(15, 0)), true, "Invalid input packet"},
        {"unknown key", Request(999, PACKET_IDEN_GET_INFO, 18), true, "The server not existed 999"},
        {"unknown key, command 5", Request(998, RPC_COMMAND_GET_MULTI_ACCESS, 1), true, "The server not existed 998"},
        {"expected 2029", Request(A().key, PACKET_IDEN_GET_INFO, 2029), true, "Expected output too big"},
        {"expected length that reads as -1", Request(A().key, PACKET_IDEN_GET_INFO, 0xFFFFFFFF), true,
         "Expected output too big"},
        {"multi-access off", Request(B().key, PACKET_IDEN_GET_INFO, 18), true, "Multi-access was locked"},
        {"wrong channel name", RawMessage("QuillantRPX", 1, RequestPayload(0, 1, 0)), false, nullptr},
        {"name longer than the channel's", RawMessage("QuillantRPCQuill", 1, RequestPayload(0, 1, 0)), false, nullptr},
        {"kind 3", RawMessage(kRpcChannelName, 3, RequestPayload(0, 1, 0)), false, nullptr},
        {"kind 2, a response", RawMessage(kRpcChannelName, 2, RequestPayload(0, 1, 0)), false, nullptr},
        {"19 bytes", Shortened(RawMessage(kRpcChannelName, 1, {}), 19), false, nullptr},
    };
    for (const Case& c : cases) {
        const int loggedBefore = c.logged ? log_.Count(c.logged) : 0;
        ASSERT_TRUE(client_->Send(c.request)) << c.what;
        std::optional<Bytes> response = client_->Receive(c.answered ? 6000 : 300);
        if (c.answered) {
            ASSERT_TRUE(response) << c.what;
            EXPECT_EQ(*response, RawMessage(kRpcChannelName, RPC_KIND_RESPONSE, {})) << c.what;
        } else {
            EXPECT_FALSE(response) << c.what;
        }
        if (c.logged) {
            EXPECT_EQ(log_.Count(c.logged), loggedBefore + 1) << c.what;
        }
    }
    // Still served, and no refused request reached a frame.
    EXPECT_EQ(client_->Exchange(Request(A().key, RPC_COMMAND_GET_MULTI_ACCESS, 1)), Bytes{1});
    for (const auto& frame : frames_) EXPECT_EQ(frame->frame->RequestCount(PACKET_IDEN_GET_INFO), 0);
}

TEST_F(RpcChannel, CommandOneListsTheFramesInListOrder) {
    const std::string expected = std::string("0102030405060708:1020304050607080:FFEEDDCCBBAA9988:") + '\0';
    std::optional<Bytes> answer = client_->Exchange(Request(0, RPC_COMMAND_LIST_DEVICES, 0));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->size(), 52u);
    EXPECT_EQ(std::string(answer->begin(), answer->end()), expected);

    SetRpcDeviceListProvider([] { return std::vector<std::string>{}; });
    EXPECT_EQ(client_->Exchange(Request(12345, RPC_COMMAND_LIST_DEVICES, 7)), Bytes{0}) << "key and length unused";
}

TEST_F(RpcChannel, CommandFiveTellsTheMultiAccessSwitch) {
    EXPECT_EQ(client_->Exchange(Request(A().key, RPC_COMMAND_GET_MULTI_ACCESS, 1)), Bytes{1});
    EXPECT_EQ(client_->Exchange(Request(B().key, RPC_COMMAND_GET_MULTI_ACCESS, 1)), Bytes{0});
    B().server->multiAccess = 1;
    EXPECT_EQ(client_->Exchange(Request(B().key, RPC_COMMAND_GET_MULTI_ACCESS, 1)), Bytes{1});
    EXPECT_EQ(client_->Exchange(Request(4000, RPC_COMMAND_GET_MULTI_ACCESS, 1)), Bytes{});
    EXPECT_EQ(client_->Exchange(Request(A().key, RPC_COMMAND_GET_MULTI_ACCESS, 0)), Bytes{}) << "nothing asked for";
}

TEST_F(RpcChannel, CommandSixSetsTheConfigurationEventEvenWhileMultiAccessIsOff) {
    ZelSource::ZelEvtHandle eventA = ZelSource::ZelEvtCreate();
    ZelSource::ZelEvtHandle eventB = ZelSource::ZelEvtCreate();
    A().server->configEvent = eventA;
    B().server->configEvent = eventB;

    EXPECT_EQ(client_->Exchange(Request(B().key, RPC_COMMAND_SET_CONFIG_EVENT, 1)), Bytes{0});
    EXPECT_EQ(ZelSource::ZelEvtWait(eventB, 2000), 1);
    EXPECT_EQ(ZelSource::ZelEvtWait(eventA, 0), 0) << "only the frame of the key";

    // An event that is gone is not touched; the request is answered all the same.
    ZelSource::ZelEvtDestroy(eventA);
    EXPECT_EQ(client_->Exchange(Request(A().key, RPC_COMMAND_SET_CONFIG_EVENT, 1)), Bytes{0});
    B().server->configEvent = nullptr;
    ZelSource::ZelEvtDestroy(eventB);
    EXPECT_EQ(client_->Exchange(Request(B().key, RPC_COMMAND_SET_CONFIG_EVENT, 1)), Bytes{0});
}

TEST_F(RpcChannel, ADeviceRequestReachesTheFrameAndItsAnswerComesBack) {
    const Bytes payload = {0xA1, 0xA2, 0xA3};
    EXPECT_EQ(client_->Exchange(Request(A().key, PACKET_IDEN_GET_INFO, 18, payload)), kInfoBlock);
    std::vector<Bytes> requests = A().frame->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0][0], 4);  // output report id
    EXPECT_EQ(requests[0][1], PACKET_IDEN_GET_INFO);
    EXPECT_EQ(Bytes(requests[0].begin() + 5, requests[0].begin() + 9), (Bytes{0xA1, 0xA2, 0xA3, 0}));

    // The frame takes the payload length as one byte: 259 bytes go out as the first 3.
    Bytes longPayload(259, 0x5A);
    longPayload[0] = 0xB1;
    EXPECT_EQ(client_->Exchange(Request(A().key, PACKET_IDEN_GET_INFO, 18, longPayload)), kInfoBlock);
    requests = A().frame->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Bytes(requests[1].begin() + 5, requests[1].begin() + 9), (Bytes{0xB1, 0x5A, 0x5A, 0}));
}

TEST_F(RpcChannel, AnExpectedLengthOf2028IsPassedOn) {
    // No frame answers with that many bytes (15 blocks hold 885), so the exchange runs out of time.
    A().frame->Answer(PACKET_IDEN_GET_INFO, Bytes(885, 7));
    EXPECT_EQ(client_->Exchange(Request(A().key, PACKET_IDEN_GET_INFO, 2028)), Bytes{});
    EXPECT_GE(A().frame->RequestCount(PACKET_IDEN_GET_INFO), 1);
    EXPECT_TRUE(log_.Contains("Request timed out"));
    EXPECT_FALSE(log_.Contains("Expected output too big"));
}

TEST_F(RpcChannel, TheLaterOfTwoFramesWithTheSameKeyGetsTheRequests) {
    ASSERT_TRUE(Plug(kLikeA));
    ChannelFrame& likeA = *frames_.back();
    ASSERT_EQ(likeA.key, A().key);
    likeA.server->multiAccess = 1;
    const Bytes answer = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    likeA.frame->Answer(PACKET_IDEN_GET_INFO, answer);

    EXPECT_EQ(client_->Exchange(Request(A().key, PACKET_IDEN_GET_INFO, 18)), answer);
    EXPECT_EQ(A().frame->RequestCount(PACKET_IDEN_GET_INFO), 0);

    // The earlier frame going away does not take the later one's entry along.
    RemoveRpcServer(A().key, A().server.get());
    EXPECT_EQ(client_->Exchange(Request(A().key, PACKET_IDEN_GET_INFO, 18)), answer);
    EXPECT_EQ(likeA.frame->RequestCount(PACKET_IDEN_GET_INFO), 2);
    RemoveRpcServer(likeA.key);
    EXPECT_EQ(client_->Exchange(Request(A().key, PACKET_IDEN_GET_INFO, 18)), Bytes{});
    EXPECT_TRUE(log_.Contains("Remove RPC Server 36"));
}

// A frame that does not answer holds back its own requests only: while five wait for frame A (4000 ms
// each), frame C answers and its registration goes and comes back (a replug) with none of A's requests
// answered yet. Taking A out of the table then ends its queued requests at once with an empty answer.
TEST_F(RpcChannel, AFrameThatDoesNotAnswerHoldsBackOnlyItsOwnRequests) {
    ChannelFrame& c = *frames_[2];
    std::vector<std::unique_ptr<RpcTestClient>> waiting;
    for (int i = 0; i < 5; ++i) {
        waiting.push_back(std::make_unique<RpcTestClient>(kRpcPort));
        ASSERT_TRUE(waiting.back()->Send(Request(A().key, PACKET_IDEN_GET_CONFIG, 38)));  // A never answers it
    }
    ASSERT_TRUE(A().frame->WaitForRequests(1));

    EXPECT_EQ(client_->Exchange(Request(c.key, PACKET_IDEN_GET_INFO, 18)), kInfoBlock);
    RemoveRpcServer(c.key, c.server.get());
    AddRpcServer(c.key, c.server.get());
    EXPECT_EQ(client_->Exchange(Request(c.key, PACKET_IDEN_GET_INFO, 18)), kInfoBlock);
    EXPECT_EQ(client_->Exchange(Request(A().key, RPC_COMMAND_GET_MULTI_ACCESS, 1)), Bytes{1})
        << "commands the service answers itself do not wait for the frame either";
    for (const auto& client : waiting) EXPECT_FALSE(client->Receive(0)) << "A's requests still wait";

    RemoveRpcServer(A().key, A().server.get());
    for (const auto& client : waiting) {
        std::optional<Bytes> response = client->Receive();
        ASSERT_TRUE(response);
        EXPECT_EQ(*response, RawMessage(kRpcChannelName, RPC_KIND_RESPONSE, {}));
    }
    EXPECT_GT(A().frame->RequestCount(PACKET_IDEN_GET_CONFIG), 0);
    EXPECT_LT(A().frame->RequestCount(PACKET_IDEN_GET_CONFIG), 5 * 3) << "the queued requests never went out";
}

TEST_F(RpcChannel, ManyClientsAtOnceAreEachAnswered) {
    std::vector<std::unique_ptr<RpcTestClient>> clients;
    for (int i = 0; i < 60; ++i) {
        clients.push_back(std::make_unique<RpcTestClient>(kRpcPort));
        ASSERT_TRUE(clients.back()->Connected());
    }
    for (size_t i = 0; i < clients.size(); ++i)
        ASSERT_TRUE(clients[i]->Send(Request(i % 2 ? A().key : B().key, RPC_COMMAND_GET_MULTI_ACCESS, 1)));
    for (size_t i = 0; i < clients.size(); ++i) {
        std::optional<Bytes> response = clients[i]->Receive();
        ASSERT_TRUE(response) << "client " << i;
        EXPECT_EQ(*response, RawMessage(kRpcChannelName, RPC_KIND_RESPONSE, {static_cast<uint8_t>(i % 2)}));
    }
}

}  // namespace
}  // namespace skyplate::service::rpc
