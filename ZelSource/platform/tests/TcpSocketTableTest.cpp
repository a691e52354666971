#include "ZelSource/platform/TcpSocketTable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace ZelSource {
namespace {

TcpEndpoint Endpoint(const char* text, uint16_t port) {
    sockaddr_in6 ipv6{};
    sockaddr_in ipv4{};
    if (inet_pton(AF_INET, text, &ipv4.sin_addr) == 1) {
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(port);
        return *TcpEndpointOf(reinterpret_cast<sockaddr*>(&ipv4), sizeof ipv4);
    }
    EXPECT_EQ(inet_pton(AF_INET6, text, &ipv6.sin6_addr), 1) << text;
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_port = htons(port);
    return *TcpEndpointOf(reinterpret_cast<sockaddr*>(&ipv6), sizeof ipv6);
}

// Captured on a little-endian machine: the service listening on 28875 with one client of uid 1000 over
// IPv4 and one of uid 65534 from a dual-stack socket, and a stray line that is no row.
const char* const kIpv4Table =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:70CB 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4242 1 "
    "0000000000000000 100 0 0 10 0\n"
    "   1: 0100007F:70CB 0100007F:B26E 01 00000000:00000000 00:00000000 00000000     0        0 5001 1 "
    "0000000000000000 20 4 30 10 -1\n"
    "   2: 0100007F:B26E 0100007F:70CB 01 00000000:00000000 00:00000000 00000000  1000        0 5002 1 "
    "0000000000000000 20 4 30 10 -1\n"
    "   3: 0100007F:B270 0100007F:70CB 06 00000000:00000000 03:00000A2C 00000000     0        0 0 3 "
    "0000000000000000\n"
    "garbage: not a row\n";
const char* const kIpv6Table =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue "
    "tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:B271 0000000000000000FFFF00000100007F:70CB 01 00000000:00000000 "
    "00:00000000 00000000 65534        0 6001 1 0000000000000000 20 4 30 10 -1\n"
    "   1: 00000000000000000000000001000000:0BB8 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000   108        0 7001 1 0000000000000000 100 0 0 10 0\n";

bool LittleEndian() {
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t*>(&one) == 1;
}

TEST(TcpSocketTable, ParsesBothTablesAndFindsThePeersUser) {
    if (!LittleEndian()) GTEST_SKIP() << "the captured rows are a little-endian machine's";
    std::vector<TcpSocketEntry> table = ParseTcpSocketTable(kIpv4Table, false);
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0].local, Endpoint("127.0.0.1", 28875));
    EXPECT_EQ(table[0].state, kTcpStateListen);
    EXPECT_EQ(table[0].inode, 4242u);
    EXPECT_EQ(table[2].uid, 1000u);
    EXPECT_EQ(table[3].inode, 0u) << "TIME_WAIT: no process holds it";
    std::vector<TcpSocketEntry> ipv6 = ParseTcpSocketTable(kIpv6Table, true);
    ASSERT_EQ(ipv6.size(), 2u);
    EXPECT_EQ(ipv6[1].local, Endpoint("::1", 3000));
    EXPECT_EQ(ipv6[1].uid, 108u);
    table.insert(table.end(), ipv6.begin(), ipv6.end());

    const TcpEndpoint service = Endpoint("127.0.0.1", 28875);
    struct Case {
        const char* name;
        TcpEndpoint peer;
        std::optional<uint32_t> uid;
    };
    const Case cases[] = {
        {"IPv4 client", Endpoint("127.0.0.1", 0xB26E), 1000u},
        {"dual-stack client, v4-mapped in tcp6", Endpoint("127.0.0.1", 0xB271), 65534u},
        {"the same peer written as a mapped address", Endpoint("::ffff:127.0.0.1", 0xB26E), 1000u},
        {"a port nobody connects from", Endpoint("127.0.0.1", 0xB272), std::nullopt},
        {"the service's own side is never the peer", Endpoint("127.0.0.2", 0xB26E), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocalPeerUid(table, service, c.peer), c.uid);
    }
    EXPECT_FALSE(LocalPeerUid(table, Endpoint("127.0.0.1", 28876), Endpoint("127.0.0.1", 0xB26E)))
        << "the remote end must be ours too";
}

TEST(TcpSocketTable, RowsThatDoNotParseAreSkipped) {
    const char* const rows =
        "   0: 0100007F:70CB 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0\n"  // short
        "   1: 0100007:70CB 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
        "   2: 0100007F:170CB 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
        "   3: 0100007F:70CB 00000000:0000 0A 00000000:00000000 00:00000000 00000000    -1        0 1 1\n"
        "   4: 0100007F:70CB 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n";
    std::vector<TcpSocketEntry> table = ParseTcpSocketTable(rows, false);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].local.port, 28875);
    EXPECT_TRUE(ParseTcpSocketTable(kIpv4Table, true).empty()) << "IPv4 rows read as the IPv6 table";
}

// The live tables: a loopback connection made here has this process's user at the other end, and the
// listener's port leads to this process.
TEST(TcpSocketTable, ALiveLoopbackConnectionShowsItsUserAndItsHolder) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);

    EXPECT_EQ(LocalPeerUidOfSocket(accepted), getuid());
    EXPECT_EQ(LocalPeerUidOfSocket(client), getuid());
    const std::string holder = DescribePortHolder(ntohs(address.sin_port));
    EXPECT_EQ(holder.rfind("process " + std::to_string(getpid()) + " (ZelTcpSocket", 0), 0u) << holder;
    close(accepted);
    close(client);
    close(listener);
    EXPECT_FALSE(LocalPeerUidOfSocket(accepted)) << "a closed descriptor";
}

}  // namespace
}  // namespace ZelSource
