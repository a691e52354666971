// The XML stream server on ephemeral loopback ports: start and stop, broadcasting, the listen address, and
// the limits that keep one user from starving the others (places per user, clients that do not read,
// clients that have gone).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SkyPlateService/output/ZelTCPServer.h"
#include "ZelSource/network/tests/NetTestSupport.h"
#include "tests/support/TouchStreams.h"

namespace ZelSource {
namespace {

using skyplate::tests::OutputCapture;
using skyplate::tests::XmlStreamClient;

// Waits (bounded) until the server has entered count clients.
bool WaitForClients(const ZelTCPServer& server, size_t count) {
    for (int i = 0; i < 500 && server.ClientCount() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server.ClientCount() >= count;
}

// A client socket of the given local user (made with that file-system user, as a process of the user
// would make it), connected to the server; never reads. Closed when it goes.
class UserClient {
public:
    UserClient(uid_t uid, int port) {
        const uid_t before = static_cast<uid_t>(setfsuid(uid));
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        setfsuid(before);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server);
    }
    ~UserClient() { close(fd_); }
    UserClient(const UserClient&) = delete;
    UserClient& operator=(const UserClient&) = delete;
    // True when the server has closed the connection within timeoutMs.
    bool ClosedByServer(int timeoutMs) {
        pollfd entry{fd_, POLLIN, 0};
        char byte;
        return poll(&entry, 1, timeoutMs) > 0 && recv(fd_, &byte, 1, MSG_PEEK) <= 0;
    }

private:
    int fd_ = -1;
};

class ZelTCPServerTest : public ::testing::Test {
protected:
    void SetUp() override { testing::LogEverything(); }
};

TEST_F(ZelTCPServerTest, StopOnANeverStartedServerIsTrue) {
    ZelTCPServer server;
    EXPECT_TRUE(server.Stop());
    EXPECT_FALSE(server.Broadcast("x"));
}

TEST_F(ZelTCPServerTest, StartOnAPortInUseFailsWithoutThread) {
    ZelTCPServer first;
    ASSERT_TRUE(first.Start(0));
    const int port = first.BoundPort();
    ZelTCPServer second;
    OutputCapture log;
    EXPECT_FALSE(second.Start(port));
    EXPECT_NE(log.Finish().find("Exception - Bind(port = " + std::to_string(port) + ") failed with last error"),
              std::string::npos);
    EXPECT_FALSE(second.HasThread());
    EXPECT_FALSE(second.IsListening());
}

TEST_F(ZelTCPServerTest, BroadcastReachesEveryClientAndStopClosesThem) {
    ZelTCPServer server;
    ASSERT_TRUE(server.Start(0));
    XmlStreamClient a("127.0.0.1", server.BoundPort()), b("127.0.0.1", server.BoundPort());
    ASSERT_TRUE(a.Connected());
    ASSERT_TRUE(b.Connected());
    ASSERT_TRUE(WaitForClients(server, 2));

    EXPECT_TRUE(server.Broadcast("<hello/>"));
    EXPECT_EQ(a.ReadPacket(2000), "<hello/>");
    EXPECT_EQ(b.ReadPacket(2000), "<hello/>");

    EXPECT_TRUE(server.Stop());
    EXPECT_FALSE(server.IsListening());
    EXPECT_EQ(server.ClientCount(), 0u);
    EXPECT_EQ(a.ReadPacket(2000), "");  // closed by the server
    EXPECT_FALSE(server.Broadcast("x"));
}

TEST_F(ZelTCPServerTest, GoneClientIsClosedAndTheOthersStillReceive) {
    ZelTCPServer server;
    ASSERT_TRUE(server.Start(0));
    XmlStreamClient gone("127.0.0.1", server.BoundPort());
    ASSERT_TRUE(gone.Connected());
    ASSERT_TRUE(WaitForClients(server, 1));
    XmlStreamClient staying("127.0.0.1", server.BoundPort());
    ASSERT_TRUE(staying.Connected());
    ASSERT_TRUE(WaitForClients(server, 2));
    gone.Close();

    OutputCapture log;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(server.Broadcast("p" + std::to_string(i)));
        ASSERT_EQ(staying.ReadPacket(2000), "p" + std::to_string(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(log.Finish().find("Other side disconnected"), std::string::npos);
}

TEST_F(ZelTCPServerTest, ListensOnLoopbackUnlessOpened) {
    // 127.0.0.2 is another address of this machine: only a server on every address answers there.
    ZelTCPServer loopbackOnly;
    ASSERT_TRUE(loopbackOnly.Start(0));
    XmlStreamClient outside("127.0.0.2", loopbackOnly.BoundPort()), inside("127.0.0.1", loopbackOnly.BoundPort());
    EXPECT_FALSE(outside.Connected());
    EXPECT_TRUE(inside.Connected());

    ZelTCPServer open;
    open.SetListenAddress("0.0.0.0");
    ASSERT_TRUE(open.Start(0));
    XmlStreamClient other("127.0.0.2", open.BoundPort());
    EXPECT_TRUE(other.Connected());
}

TEST_F(ZelTCPServerTest, StopEndsTheListenThreadAndStartWorksAgain) {
    ZelTCPServer server;
    ASSERT_TRUE(server.Start(0));
    const int port = server.BoundPort();
    OutputCapture log;
    ASSERT_TRUE(server.Stop());
    EXPECT_NE(log.Finish().find("Debug - Listen thread ended"), std::string::npos);
    EXPECT_FALSE(server.HasThread());
    ASSERT_TRUE(server.Start(port));
    XmlStreamClient client("127.0.0.1", port);
    EXPECT_TRUE(client.Connected());
}

// A user other than root holds at most kMaxClientsPerUser places: the rest of its clients are closed at
// once, while another user and root still get places.
TEST_F(ZelTCPServerTest, AUserOtherThanRootHoldsAFewPlacesOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make sockets as other users";
    ZelTCPServer server;
    ASSERT_TRUE(server.Start(0));
    const size_t perUser = ZelTCPServer::kMaxClientsPerUser;
    std::vector<std::unique_ptr<UserClient>> stranger;
    for (size_t i = 0; i < perUser + 3; ++i)
        stranger.push_back(std::make_unique<UserClient>(65534, server.BoundPort()));
    ASSERT_TRUE(WaitForClients(server, perUser));
    size_t closed = 0;
    for (auto& client : stranger) closed += client->ClosedByServer(300) ? 1 : 0;
    EXPECT_EQ(closed, 3u);
    EXPECT_EQ(server.ClientCount(), perUser);

    UserClient other(65533, server.BoundPort());
    std::vector<std::unique_ptr<UserClient>> root;
    for (size_t i = 0; i < perUser + 3; ++i) root.push_back(std::make_unique<UserClient>(0, server.BoundPort()));
    EXPECT_TRUE(WaitForClients(server, 2 * perUser + 4)) << server.ClientCount();
    EXPECT_FALSE(other.ClosedByServer(0));
}

// A client that takes nothing while the stream goes on is closed once its send queue has been full for
// kStalledSendMs, and one that reads is served all along; a client that has gone frees its place with no
// send needed to find it out.
TEST_F(ZelTCPServerTest, AClientThatDoesNotReadIsClosedAndAGoneOneFreesItsPlace) {
    ZelTCPServer server;
    ASSERT_TRUE(server.Start(0));
    XmlStreamClient idle("127.0.0.1", server.BoundPort(), 4096);
    ASSERT_TRUE(WaitForClients(server, 1));
    XmlStreamClient reader("127.0.0.1", server.BoundPort());
    ASSERT_TRUE(WaitForClients(server, 2));

    const std::string packet(16384, 'x');
    const auto start = std::chrono::steady_clock::now();
    double closedAfterMs = -1;
    for (int i = 0; i < 600 && closedAfterMs < 0; ++i) {
        server.Broadcast(packet);
        ASSERT_EQ(reader.ReadPacket(2000), packet) << "packet " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (server.ClientCount() == 1)
            closedAfterMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    EXPECT_GE(closedAfterMs, ZelTCPServer::kStalledSendMs);
    EXPECT_LT(closedAfterMs, ZelTCPServer::kStalledSendMs + 3000);

    std::vector<std::unique_ptr<XmlStreamClient>> clients;
    while (server.ClientCount() < ZelTCPServer::kMaxClients) {
        clients.push_back(std::make_unique<XmlStreamClient>("127.0.0.1", server.BoundPort()));
        ASSERT_TRUE(WaitForClients(server, clients.size() + 1));
    }
    clients.front()->Close();
    XmlStreamClient next("127.0.0.1", server.BoundPort());
    ASSERT_TRUE(next.Connected());
    EXPECT_TRUE(next.Poll(ZelTCPServer::kAcceptSliceMs * 3)) << "closed: the gone client still held its place";
    server.Broadcast("after");
    EXPECT_EQ(next.ReadPacket(2000), "after");
}

}  // namespace
}  // namespace ZelSource
