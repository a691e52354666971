// The server's peer check against a check of our own: the check runs off the event loop (a slow one holds
// back no connection that is served already), nothing of a connection is read before its answer, refused
// peers get empty answers and at most kRpcMaxRefusedConnections places.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "SkyPlateService/rpc/RpcServer.h"
#include "SkyPlateService/rpc/Server.h"
#include "SkyPlateService/rpc/tests/RpcTestClient.h"
#include "tests/support/OutputCapture.h"

namespace skyplate::service::rpc {
namespace {

using testing::Bytes;
using testing::RawMessage;
using testing::RpcTestClient;
using Clock = std::chrono::steady_clock;

constexpr const char* kChannel = "TestChannel";

std::atomic<int> checkDelayMs{0};
std::atomic<bool> refuseEveryone{false};
std::atomic<int> checks{0};

RpcPeer CheckForTheTest(const ZelSource::TcpConnectionEnds&) {
    ++checks;
    std::this_thread::sleep_for(std::chrono::milliseconds(checkDelayMs.load()));
    if (refuseEveryone) return RpcPeer{65533u, RpcPeerAccess::REFUSED};
    return RpcPeer{0u, RpcPeerAccess::ROOT};
}

// Answers every request with one byte, 7.
int AnswerSeven(const uint8_t*, int, uint8_t* answer, int, const char*, uintptr_t) {
    answer[0] = 7;
    return 1;
}

class RpcPeerCheck : public ::testing::Test {
protected:
    void SetUp() override {
        checkDelayMs = 0;
        refuseEveryone = false;
        checks = 0;
        server_ = std::make_unique<Server>("127.0.0.1", 0, channel_);
        loop_ = std::thread([this] { server_->Run(); });
    }
    void TearDown() override {
        server_->Stop();
        loop_.join();
        server_.reset();
    }
    // The answer's payload to one request, or none within timeoutMs.
    std::optional<Bytes> Ask(RpcTestClient& client, unsigned timeoutMs = 3000) {
        return client.Exchange(RawMessage(kChannel, protocol::RPC_KIND_REQUEST, Bytes(16, 0)), timeoutMs);
    }

    skyplate::tests::LogCapture log_;
    ChannelConfiguration channel_{kChannel, &AnswerSeven, 0, nullptr, &CheckForTheTest};
    std::unique_ptr<Server> server_;
    std::thread loop_;
};

TEST_F(RpcPeerCheck, ASlowCheckHoldsBackOnlyTheConnectionItIsAbout) {
    RpcTestClient served(server_->Port());
    ASSERT_EQ(Ask(served), Bytes{7});

    checkDelayMs = 2000;
    RpcTestClient waiting(server_->Port());
    ASSERT_TRUE(waiting.Send(RawMessage(kChannel, protocol::RPC_KIND_REQUEST, Bytes(16, 0))));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its check has begun
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Ask(served), Bytes{7});
    const double answeredMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EXPECT_LT(answeredMs, 1500) << "the served connection waited for another's check";
    std::optional<Bytes> late = waiting.Receive(5000);
    ASSERT_TRUE(late) << "answered once its check was done";
    EXPECT_EQ(checks.load(), 2);
}

TEST_F(RpcPeerCheck, RefusedPeersGetEmptyAnswersAndNoMoreThanTheirPlaces) {
    refuseEveryone = true;
    std::vector<std::unique_ptr<RpcTestClient>> strangers;
    size_t emptyAnswers = 0, closed = 0;
    for (size_t i = 0; i < kRpcMaxRefusedConnections + 4; ++i) {
        strangers.push_back(std::make_unique<RpcTestClient>(server_->Port()));
        std::optional<Bytes> answer = Ask(*strangers.back(), 1000);
        if (answer && answer->empty()) ++emptyAnswers;
        if (!answer && strangers.back()->WaitClosedByServer(1000)) ++closed;
    }
    EXPECT_EQ(emptyAnswers, kRpcMaxRefusedConnections);
    EXPECT_EQ(closed, 4u);
}

}  // namespace
}  // namespace skyplate::service::rpc
