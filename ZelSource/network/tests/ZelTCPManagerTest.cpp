// ZelTCPManager on loopback, ephemeral ports only: sends with remainder, the receive paths, connecting
// and the connection table.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ZelSource/network/ZelTCPManager.h"
#include "ZelSource/network/tests/NetTestSupport.h"

// How much a send takes is the kernel's choice. To see the remainder logic with exact figures, this
// program wraps send(): while a budget is set, the calls together take at most that many bytes, and a
// call that finds the budget spent fails as a full non-blocking socket does.
namespace {
// The budget is shared between the tests and the send wrapper. -1 means every call goes through
// untouched, 0 means every call fails, and a positive value is the number of bytes still allowed
// across all calls.
std::atomic<long> g_sendBudget{-1};  // -1: no limit
}

// Because this send has C linkage and lives in the test program, the manager's send calls resolve
// here first. RTLD_NEXT then finds the next definition in search order, the system's send, for the
// real transfer.
extern "C" ssize_t send(int fd, const void* data, size_t length, int flags) {
    using SendFunction = ssize_t (*)(int, const void*, size_t, int);
    // The real function is looked up once, on the first call; the static initialisation is thread
    // safe.
    static const SendFunction realSend = reinterpret_cast<SendFunction>(dlsym(RTLD_NEXT, "send"));
    const long budget = g_sendBudget.load();
    if (budget >= 0) {
        // With the budget spent, the call fails the way a full non-blocking socket does, -1 with
        // EAGAIN, and the socket is never touched.
        if (budget == 0) {
            errno = EAGAIN;
            return -1;
        }
        // Example: with a budget of 60, a 101-byte call is cut to 60 and the budget drops to 0, so
        // the next call fails.
        if (length > static_cast<size_t>(budget)) length = static_cast<size_t>(budget);
        g_sendBudget -= static_cast<long>(length);
    }
    return realSend(fd, data, length, flags);
}

namespace ZelSource {
namespace {

using skyplate::tests::OutputCapture;
using testing::LoopbackPair;
using testing::ReadExactly;

// SetUp lets every level through, so that tests can find the Debug and Exception lines in the
// captured output. TearDown lifts the budget, so a test that stops early does not leave later
// tests with a limited send.
class ZelTCPManagerTest : public ::testing::Test {
protected:
    void SetUp() override { testing::LogEverything(); }
    void TearDown() override { g_sendBudget = -1; }
};

std::string Text(size_t length, char fill) { return std::string(length, fill); }

// The port staying the same shows that the second CreateSocket kept the bound socket instead of
// replacing it.
TEST_F(ZelTCPManagerTest, CreateSocketKeepsAnExistingSocket) {
    ZelTCPManager manager;
    ASSERT_TRUE(manager.CreateSocket());
    ASSERT_TRUE(manager.Bind(0, "127.0.0.1"));
    const int port = manager.LocalPort();
    EXPECT_FALSE(manager.CreateSocket());
    EXPECT_EQ(manager.LocalPort(), port);  // still the bound socket
}

TEST_F(ZelTCPManagerTest, SendRawRefusesWithoutSocketOrLength) {
    ZelTCPManager none;
    EXPECT_EQ(none.SendRaw("x", 1), -1);
    LoopbackPair pair;
    EXPECT_EQ(pair.accepted.SendRaw("x", 0), -1);
    EXPECT_EQ(pair.accepted.SendRaw("x", -3), -1);
}

// "not-an-address" is not dotted IPv4 text, and 70000 is above the largest port, 65535.
TEST_F(ZelTCPManagerTest, BindRejectsBadAddressAndPort) {
    ZelTCPManager manager;
    ASSERT_TRUE(manager.CreateSocket());
    EXPECT_FALSE(manager.Bind(0, "not-an-address"));
    EXPECT_FALSE(manager.Bind(70000));
}

// 100 characters plus one zero byte make 101 bytes. The blocking accepted end sends them all, so
// no remainder is kept.
TEST_F(ZelTCPManagerTest, SendWithRemainderAppendsOneZeroByte) {
    LoopbackPair pair;
    const std::string text = Text(100, 'a');
    ASSERT_TRUE(pair.accepted.SendWithRemainder(text));
    EXPECT_EQ(ReadExactly(pair.client, 101), text + '\0');
    EXPECT_TRUE(pair.accepted.SendRemainder().empty());
}

TEST_F(ZelTCPManagerTest, UnsentEndGoesOutBeforeTheNextPacket) {
    // The accepted end is non-blocking, the mode in which a send returns what fitted.
    LoopbackPair pair(/*acceptedBlocking=*/false);
    const std::string first = Text(100, 'a');
    const std::string second = Text(30, 'b');

    g_sendBudget = 60;
    ASSERT_TRUE(pair.accepted.SendWithRemainder(first));
    EXPECT_EQ(pair.accepted.SendRemainder(), Text(40, 'a') + '\0');  // 41 of 101 bytes kept

    g_sendBudget = -1;
    // Lifting the budget lets the 41 pending bytes go out first, then the 31 bytes of the second
    // packet: 101 + 31 arrive in order.
    ASSERT_TRUE(pair.accepted.SendWithRemainder(second));
    EXPECT_TRUE(pair.accepted.SendRemainder().empty());
    EXPECT_EQ(ReadExactly(pair.client, 101 + 31), first + '\0' + second + '\0');
}

TEST_F(ZelTCPManagerTest, PacketThatCannotStartIsDroppedWholeAndMemoryStaysBounded) {
    LoopbackPair pair(/*acceptedBlocking=*/false);
    const std::string first = Text(100, 'a');

    g_sendBudget = 60;
    ASSERT_TRUE(pair.accepted.SendWithRemainder(first));
    // Only 20 of the 41 pending bytes fit: the next packet has not started and is dropped.
    g_sendBudget = 20;
    ASSERT_TRUE(pair.accepted.SendWithRemainder(Text(50, 'b')));
    // 20 of the 41 pending bytes went out and 21 remain: 20 'a' and the zero. The 'b' packet never
    // reached the socket, yet the call still returned true because bytes moved.
    EXPECT_EQ(pair.accepted.SendRemainder(), Text(20, 'a') + '\0');
    // Nothing fits: the packet is dropped, the pending end stays.
    g_sendBudget = 0;
    // Not one byte could go, so the call returns false. The 'c' packet is dropped and the
    // remainder is left untouched.
    EXPECT_FALSE(pair.accepted.SendWithRemainder(Text(50, 'c')));
    EXPECT_EQ(pair.accepted.SendRemainder(), Text(20, 'a') + '\0');

    g_sendBudget = -1;
    // This call sends the 21 pending bytes, then 'd' with its zero. In total 60 + 20 + 21 + 11 =
    // 112 bytes arrive, the 101 + 11 read below.
    ASSERT_TRUE(pair.accepted.SendWithRemainder(Text(10, 'd')));
    // Whole packets only: the first one and the last one.
    EXPECT_EQ(ReadExactly(pair.client, 101 + 11), first + '\0' + Text(10, 'd') + '\0');
}

// A manager that never connected refuses the send, and logs the refusal at Exception level.
TEST_F(ZelTCPManagerTest, SendWithRemainderNeedsAConnection) {
    ZelTCPManager manager;
    OutputCapture log;
    EXPECT_FALSE(manager.SendWithRemainder("x", 1));
    EXPECT_NE(log.Finish().find("Exception - Trying to Send while not connected with last error"), std::string::npos);
}

TEST_F(ZelTCPManagerTest, SendNoticesThatThePeerHasGone) {
    LoopbackPair pair(/*acceptedBlocking=*/false);
    pair.client.CloseConnection();
    OutputCapture log;
    // The first send after the close still leaves; the peer's reset fails a later one.
    bool sent = true;
    // The loop allows up to 50 tries 10 ms apart and stops at the first failed send. After that
    // failure the manager has closed its socket and cleared connected.
    for (int attempt = 0; attempt < 50 && sent; ++attempt) {
        sent = pair.accepted.SendWithRemainder("packet", 6);
        if (sent) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(sent);
    EXPECT_FALSE(pair.accepted.IsConnected());
    EXPECT_FALSE(pair.accepted.HasSocket());
    EXPECT_NE(log.Finish().find("Other side disconnected"), std::string::npos);
}

TEST_F(ZelTCPManagerTest, ReceiveTextGivesWhatCameUpToTheFirstZero) {
    LoopbackPair pair(/*acceptedBlocking=*/false);
    // The I/O time-out lets the non-blocking socket wait for bytes that are still in flight.
    pair.accepted.SetIoTimeout(5);  // wait for the bytes in flight

    ASSERT_EQ(pair.client.SendRaw("0123456789", 10), 10);
    EXPECT_EQ(pair.accepted.ReceiveText(), "0123456789");
    EXPECT_EQ(pair.accepted.LastReceiveCount(), 10);

    // Nothing there on a non-blocking socket: empty, not the earlier text.
    pair.accepted.SetIoTimeout(ZelTCPManager::kNoTimeout);
    // With no time-out and nothing waiting, the read gives an empty string and a count of -1, and
    // the connection stays up.
    EXPECT_EQ(pair.accepted.ReceiveText(), "");
    EXPECT_EQ(pair.accepted.LastReceiveCount(), -1);
    EXPECT_TRUE(pair.accepted.IsConnected());

    pair.accepted.SetIoTimeout(5);
    // These 7 bytes include a zero, and ReceiveText stops at it.
    ASSERT_EQ(pair.client.SendRaw("abc\0def", 7), 7);
    EXPECT_EQ(pair.accepted.ReceiveText(), "abc");
}

// 600 bytes go out, and one ReceiveText returns only kTextCapacity of them, 512.
TEST_F(ZelTCPManagerTest, ReceiveTextReadsAtMost512Bytes) {
    LoopbackPair pair;
    const std::string text = Text(600, 'r');
    ASSERT_EQ(pair.client.SendRaw(text.data(), 600), 600);
    EXPECT_EQ(pair.accepted.ReceiveText(), Text(512, 'r'));
}

TEST_F(ZelTCPManagerTest, ReceiveSeesThePeerCloseAndDisconnects) {
    LoopbackPair pair;
    pair.client.CloseConnection();
    char buffer[ZelTCPManager::kReceiveCapacity];
    OutputCapture log;
    // The peer's orderly close makes Receive return 0. It logs "Client Closed", closes the socket
    // and clears connected.
    EXPECT_EQ(pair.accepted.Receive(buffer), 0);
    EXPECT_NE(log.Finish().find("Exception - Client Closed for 0 byte was received"), std::string::npos);
    EXPECT_FALSE(pair.accepted.IsConnected());
    EXPECT_FALSE(pair.accepted.HasSocket());
}

// ReceiveText ends the connection after the peer closes just as Receive does, but it writes no
// "Client Closed" line.
TEST_F(ZelTCPManagerTest, ReceiveTextSeesThePeerCloseQuietly) {
    LoopbackPair pair;
    pair.client.CloseConnection();
    OutputCapture log;
    EXPECT_EQ(pair.accepted.ReceiveText(), "");
    EXPECT_EQ(log.Finish().find("Client Closed"), std::string::npos);
    EXPECT_FALSE(pair.accepted.IsConnected());
}

TEST_F(ZelTCPManagerTest, ReceiveClosesOnAReset) {
    ZelTCPManager listener;
    ASSERT_TRUE(listener.CreateSocket());
    ASSERT_TRUE(listener.Bind(0, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    // A plain client that resets the connection when it closes.
    const int peer = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(listener.LocalPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ZelTCPManager accepted;
    ASSERT_TRUE(listener.Accept(accepted));
    accepted.SetUpAccepted(1, true);
    // Linger on with a zero time makes close abort the connection with a reset instead of an
    // orderly shutdown.
    const linger abort{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(peer);

    char buffer[64];
    OutputCapture log;
    // The reset gives -1, logs the ECONNRESET text, and ends the connection.
    EXPECT_EQ(accepted.Receive(buffer, sizeof buffer), -1);
    EXPECT_NE(log.Finish().find(" ECONNRESET: connection closed by remote host"), std::string::npos);
    EXPECT_FALSE(accepted.IsConnected());
}

// LoopbackPair set the accepted end up with identifier 7 and non-blocking. Its Port is the
// client's local port, and the listener's backlog is kBacklog once Listen has run.
TEST_F(ZelTCPManagerTest, AcceptedConnectionKnowsItsPeer) {
    LoopbackPair pair(/*acceptedBlocking=*/false);
    EXPECT_EQ(pair.accepted.Identifier(), 7);
    EXPECT_EQ(pair.accepted.PeerAddress(), "127.0.0.1");
    EXPECT_EQ(pair.accepted.Port(), pair.client.LocalPort());
    EXPECT_TRUE(pair.accepted.IsNonBlocking());
    EXPECT_TRUE(pair.accepted.IsConnected());
    EXPECT_EQ(pair.listener.Backlog(), ZelTCPManager::kBacklog);
}

// With no client, Accept returns false after the one-second accept time-out, and the target still
// has no socket.
TEST_F(ZelTCPManagerTest, AcceptTimeOutEndsTheWait) {
    ZelTCPManager listener;
    ASSERT_TRUE(listener.CreateSocket());
    ASSERT_TRUE(listener.Bind(0, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen());
    listener.SetAcceptTimeout(1);
    ZelTCPManager target;
    EXPECT_FALSE(listener.Accept(target));
    EXPECT_FALSE(target.HasSocket());
}

TEST_F(ZelTCPManagerTest, ConnectToAClosedPortFailsAndLeavesNoSocket) {
    // The bound but non-listening socket holds an ephemeral port until the test ends, so the
    // connect is refused and no other socket can take the port.
    ZelTCPManager unused;  // an ephemeral port that nobody listens on
    ASSERT_TRUE(unused.CreateSocket());
    ASSERT_TRUE(unused.Bind(0, "127.0.0.1"));
    const int port = unused.LocalPort();

    ZelTCPManager manager;
    OutputCapture log;
    EXPECT_FALSE(manager.Connect("127.0.0.1", port, true));
    EXPECT_NE(log.Finish().find("Connect(127.0.0.1, " + std::to_string(port) + ") failed with last error"),
              std::string::npos);
    EXPECT_FALSE(manager.HasSocket());
    EXPECT_FALSE(manager.IsConnected());
}

TEST_F(ZelTCPManagerTest, ConnectionTableFindsClientsByIdentifier) {
    LoopbackPair pair;
    ZelTCPConnections table;
    // Moving the client into the table leaves pair.client without a socket, so only the table
    // entry closes the connection.
    table.emplace(3, std::move(pair.client));
    EXPECT_FALSE(pair.client.HasSocket());  // moved, not shared

    OutputCapture log;
    char buffer[16];
    // Identifier 5 has no entry: the send gives false, the receive gives 0, and both log the Debug
    // line.
    EXPECT_FALSE(SendToClient(table, 5, "x", 1));
    EXPECT_EQ(ReceiveFromClient(table, 5, buffer, sizeof buffer), 0);
    EXPECT_NE(log.Finish().find("Debug - Client 5 doesn't exist"), std::string::npos);

    EXPECT_TRUE(SendToClient(table, 3, "ping", 4));
    EXPECT_EQ(ReadExactly(pair.accepted, 4), "ping");
    ASSERT_EQ(pair.accepted.SendRaw("pong", 4), 4);
    EXPECT_EQ(ReceiveFromClient(table, 3, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "pong");
    // A zero length fails in SendChecked even though the entry exists.
    EXPECT_FALSE(SendToClient(table, 3, "x", 0));
}

}  // namespace
}  // namespace ZelSource
