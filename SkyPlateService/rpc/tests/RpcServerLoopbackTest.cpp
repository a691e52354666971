// The RPC server on a free loopback port, with clients that misbehave: garbage of any length, clients
// that vanish, many at once, one that never reads its answers, a handler that throws. In-process, so
// these run under the sanitizers too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include "SkyPlateService/rpc/RpcHandler.h"
#include "SkyPlateService/rpc/RpcServer.h"
#include "SkyPlateService/rpc/tests/RpcTestClient.h"
#include "SkyPlateService/rpc/tests/TestSeed.h"
#include "ZelSource/ZelLogLimit.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"

namespace skyplate::service::rpc {
namespace {

using namespace skyplate::protocol;
using testing::Bytes;
using testing::RawMessage;
using testing::Request;
using testing::RpcTestClient;
using testing::TestSeed;

const std::vector<std::string> kTwoFrames = {"0102030405060708", "1020304050607080"};
const std::string kTwoFramesAnswer = std::string("0102030405060708:1020304050607080:") + '\0';

class RpcLoopbackServer : public ::testing::Test {
protected:
    void SetUp() override {
        SetRpcDeviceListProvider([] { return kTwoFrames; });
        ASSERT_TRUE(StartRpcServer("127.0.0.1", 0));
        port_ = RpcServerPort();
        ASSERT_GT(port_, 0);
    }
    void TearDown() override {
        StopRpcServer();
        SetRpcDeviceListProvider(nullptr);
    }

    // A fresh client asks for the device list and gets it.
    bool ListsDevices() {
        RpcTestClient client(port_);
        std::optional<Bytes> answer = client.Exchange(Request(0, RPC_COMMAND_LIST_DEVICES, 0));
        return answer && std::string(answer->begin(), answer->end()) == kTwoFramesAnswer;
    }

    skyplate::tests::LogCapture log_;
    int port_ = 0;
};

TEST_F(RpcLoopbackServer, StopClosesEveryConnectionAndThePortCanBeTakenAgain) {
    RpcTestClient first(port_), second(port_);
    ASSERT_TRUE(first.Exchange(Request(0, RPC_COMMAND_LIST_DEVICES, 0)));
    ASSERT_TRUE(second.Exchange(Request(0, RPC_COMMAND_LIST_DEVICES, 0)));
    EXPECT_FALSE(StartRpcServer("127.0.0.1", 0)) << "a second server in the same process";

    StopRpcServer();
    EXPECT_FALSE(IsRpcServerRunning());
    EXPECT_EQ(RpcServerPort(), 0);
    EXPECT_TRUE(first.WaitClosedByServer(2000));
    EXPECT_TRUE(second.WaitClosedByServer(2000));

    // The server closed first, so its side of those connections lingers in TIME_WAIT: only address
    // reuse lets a restarted service listen on its port at once.
    ASSERT_TRUE(StartRpcServer("127.0.0.1", port_));
    EXPECT_TRUE(ListsDevices());
}

TEST_F(RpcLoopbackServer, APortThatAnotherSocketListensOnFailsTheStart) {
    StopRpcServer();
    RpcTestClient probe(port_);  // nothing listens there now
    EXPECT_FALSE(probe.Connected());
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(other, 1), 0);
    EXPECT_FALSE(StartRpcServer("127.0.0.1", port_));
    EXPECT_FALSE(IsRpcServerRunning());
    close(other);
    EXPECT_TRUE(StartRpcServer("127.0.0.1", port_));
}

// Several clients at once, each round on a fresh connection: sometimes one proper request first (which
// must be answered right), then random chunks (garbage of any length, or request heads with random
// payloads), then the client closes, resets or just goes. Afterwards the server still answers.
TEST_F(RpcLoopbackServer, GarbageAndVanishingClientsFromManyThreadsLeaveItServing) {
    const unsigned seed = TestSeed();
    SCOPED_TRACE("SKYPLATE_TEST_SEED=" + std::to_string(seed));
    std::atomic<int> wrongAnswers{0}, answered{0};
    auto client = [&](unsigned clientSeed) {
        std::mt19937 random(clientSeed);
        for (int round = 0; round < 25; ++round) {
            RpcTestClient connection(port_);
            if (!connection.Connected()) {
                ++wrongAnswers;
                continue;
            }
            if (random() % 3 == 0) {
                std::optional<Bytes> answer = connection.Exchange(Request(0, RPC_COMMAND_LIST_DEVICES, 0));
                if (answer && std::string(answer->begin(), answer->end()) == kTwoFramesAnswer)
                    ++answered;
                else
                    ++wrongAnswers;
            }
            for (unsigned chunks = random() % 5; chunks > 0; --chunks) {
                Bytes chunk(1 + random() % 2100);
                for (uint8_t& byte : chunk) byte = static_cast<uint8_t>(random());
                if (random() % 2 == 0 && chunk.size() >= 20) {
                    const Bytes head = RawMessage(kRpcChannelName, RPC_KIND_REQUEST, {});
                    std::copy(head.begin(), head.end(), chunk.begin());
                }
                connection.Send(chunk);
            }
            switch (random() % 3) {
                case 0:
                    connection.Abort();
                    break;
                case 1:
                    connection.Close();
                    break;
                default:
                    break;  // the destructor closes it
            }
        }
    };
    std::vector<std::thread> clients;
    for (unsigned i = 0; i < 8; ++i) clients.emplace_back(client, seed + i);
    for (std::thread& thread : clients) thread.join();

    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_GT(answered.load(), 0);
    EXPECT_TRUE(ListsDevices());
}

TEST_F(RpcLoopbackServer, AHandlerThatThrowsEndsOnlyThatRequestsConnection) {
    RpcTestClient bystander(port_);
    ASSERT_TRUE(bystander.Exchange(Request(0, RPC_COMMAND_LIST_DEVICES, 0)));

    SetRpcDeviceListProvider([]() -> std::vector<std::string> { throw std::runtime_error("device list gone"); });
    RpcTestClient asking(port_);
    ASSERT_TRUE(asking.Send(Request(0, RPC_COMMAND_LIST_DEVICES, 0)));
    EXPECT_TRUE(asking.WaitClosedByServer(2000)) << "the client must not wait for an answer that never comes";
    EXPECT_TRUE(skyplate::tests::WaitUntil(
        [&] { return log_.Contains("RPC event loop caught an exception: device list gone"); }, 2000));

    SetRpcDeviceListProvider([] { return kTwoFrames; });
    std::optional<Bytes> answer = bystander.Exchange(Request(0, RPC_COMMAND_LIST_DEVICES, 0));
    ASSERT_TRUE(answer) << "the loop runs again for everyone else";
    EXPECT_EQ(std::string(answer->begin(), answer->end()), kTwoFramesAnswer);
    EXPECT_TRUE(ListsDevices());
}

// The stream carries requests, not reads: a request split over writes is answered once, whole, and
// requests that arrive together are each answered, in order. Writes are 20 ms apart, so the server reads
// them one by one.
TEST_F(RpcLoopbackServer, RequestsAreCutFromTheStreamWhateverTheWritesAre) {
    const Bytes list = Request(0, RPC_COMMAND_LIST_DEVICES, 0);
    const Bytes bare = RawMessage(kRpcChannelName, RPC_KIND_REQUEST, {});  // malformed: empty answer
    const Bytes listAnswer(kTwoFramesAnswer.begin(), kTwoFramesAnswer.end());
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    auto cut = [](const Bytes& bytes, size_t from, size_t to) {
        return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                     bytes.begin() + static_cast<std::ptrdiff_t>(to));
    };
    struct Case {
        const char* name;
        std::vector<Bytes> writes;
        std::vector<Bytes> answers;  // the payloads of the responses, in order
    };
    const Case cases[] = {
        {"split inside the channel name", {cut(list, 0, 10), cut(list, 10, list.size())}, {listAnswer}},
        {"split inside the request header", {cut(list, 0, 30), cut(list, 30, list.size())}, {listAnswer}},
        {"three pieces", {cut(list, 0, 1), cut(list, 1, 21), cut(list, 21, list.size())}, {listAnswer}},
        {"two requests in one write", {join({list, list})}, {listAnswer, listAnswer}},
        {"a malformed request and a good one together", {join({bare, list})}, {{}, listAnswer}},
        {"coalesced and split at once",
         {join({list, cut(list, 0, 25)}), join({cut(list, 25, list.size()), list})},
         {listAnswer, listAnswer, listAnswer}},
        {"a malformed request alone is still answered", {bare}, {{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RpcTestClient client(port_);
        for (const Bytes& write : c.writes) {
            ASSERT_TRUE(client.Send(write));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        size_t expectedBytes = 0;
        for (const Bytes& answer : c.answers) expectedBytes += kRpcHeaderLength + answer.size();
        Bytes received;
        while (received.size() < expectedBytes) {
            std::optional<Bytes> chunk = client.Receive(2000);
            if (!chunk) break;
            received.insert(received.end(), chunk->begin(), chunk->end());
        }
        ASSERT_EQ(received.size(), expectedBytes);
        size_t at = 0;
        for (const Bytes& answer : c.answers) {
            RpcMessageView response;
            ASSERT_TRUE(ParseRpcMessage(received.data() + at, kRpcHeaderLength + answer.size(), response));
            EXPECT_EQ(response.kind, RPC_KIND_RESPONSE);
            EXPECT_EQ(Bytes(response.payload, response.payload + response.payloadLength), answer);
            at += kRpcHeaderLength + answer.size();
        }
        EXPECT_FALSE(client.Receive(100)) << "no further response";
    }
}

// Connections beyond the cap are closed as soon as they are accepted, with a few log lines for many
// refusals; the held ones stay served, and once one goes a new client is served again.
TEST_F(RpcLoopbackServer, ConnectionsBeyondTheCapAreClosedAtOnceAndTheHeldOnesStayServed) {
    std::vector<std::unique_ptr<RpcTestClient>> held;
    for (size_t i = 0; i < kRpcMaxConnections; ++i) {
        held.push_back(std::make_unique<RpcTestClient>(port_));
        ASSERT_TRUE(held.back()->Exchange(Request(0, RPC_COMMAND_LIST_DEVICES, 0))) << "connection " << i;
    }
    for (int i = 0; i < 40; ++i) {
        RpcTestClient beyond(port_);
        ASSERT_TRUE(beyond.Connected());  // the kernel accepts it; the server closes it
        EXPECT_TRUE(beyond.WaitClosedByServer(2000)) << "connection " << i << " beyond the cap";
    }
    EXPECT_GE(log_.Count("RPC connection refused: 64 connections are open already"), 1);
    EXPECT_LE(log_.Count("RPC connection refused"), static_cast<int>(ZelSource::ZelLogLimit::kBurst));
    EXPECT_TRUE(held.front()->Exchange(Request(0, RPC_COMMAND_LIST_DEVICES, 0)));

    held.pop_back();
    EXPECT_TRUE(skyplate::tests::WaitUntil([this] { return ListsDevices(); }, 2000));
}

// A client that sends requests and never reads the answers: once a few answers wait unwritten, the
// server stops reading from it, so it holds a bounded amount for that client, while others are served.
// The flooder sends each request only after the server has handled the one before, so every request is
// read on its own, and counts as stalled when a request is not handled within 500 ms.
TEST_F(RpcLoopbackServer, AClientThatNeverReadsIsNoLongerReadButOthersAreServed) {
    std::atomic<int> handled{0};
    const std::vector<std::string> longList(119, "0102030405060708");  // a 2044-byte response
    SetRpcDeviceListProvider([&handled, longList] {
        ++handled;
        return longList;
    });
    RpcTestClient flooder(port_, /*receiveBuffer=*/4096);
    ASSERT_TRUE(flooder.Connected());
    const Bytes request = Request(0, RPC_COMMAND_LIST_DEVICES, 0);

    auto handledWithin = [&handled](int count, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (handled.load() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        return true;
    };
    // Without a bound, 20000 answers (40 MB) would pile up in the service.
    int sent = 0;
    bool stalled = false;
    while (!stalled && sent < 20000) {
        ASSERT_TRUE(flooder.Send(request));
        stalled = !handledWithin(++sent, std::chrono::milliseconds(500));
    }
    EXPECT_TRUE(stalled) << sent << " requests were read and answered into a client that never reads";

    SetRpcDeviceListProvider([] { return kTwoFrames; });
    EXPECT_TRUE(ListsDevices());
    flooder.Abort();
    EXPECT_TRUE(ListsDevices());
}

}  // namespace
}  // namespace skyplate::service::rpc
