// The XML stream server on ephemeral loopback ports: start and stop, broadcasting, the listen address.
#include <chrono>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace ZelSource
