#include "ZelSource/platform/TcpSocketTable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace ZelSource {
namespace {

// A listener on a free loopback port of the given family (the IPv4 one, or ::1).
class Listener {
public:
    explicit Listener(int family) : family_(family), fd_(socket(family, SOCK_STREAM, 0)) {
        if (family == AF_INET) {
            auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address_);
            ipv4->sin_family = AF_INET;
            ipv4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        } else {
            auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&address_);
            ipv6->sin6_family = AF_INET6;
            ipv6->sin6_addr = in6addr_loopback;
        }
        length_ = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address_), length_), 0);
        EXPECT_EQ(listen(fd_, 8), 0);
        EXPECT_EQ(getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &length_), 0);
    }
    ~Listener() { close(fd_); }

    // A client socket connected to the listener, made with the file-system user uid (as a process of that
    // user would make it), and the accepted end; -1 each on failure.
    std::pair<int, int> Connect(int clientFamily, uid_t uid) {
        const uid_t before = static_cast<uid_t>(setfsuid(uid));
        const int client = socket(clientFamily, SOCK_STREAM, 0);
        setfsuid(before);
        sockaddr_storage target = address_;
        socklen_t length = length_;
        if (clientFamily == AF_INET6 && family_ == AF_INET) target = MappedTarget(length);
        if (connect(client, reinterpret_cast<sockaddr*>(&target), length) != 0) return {-1, -1};
        return {client, accept(fd_, nullptr, nullptr)};
    }
    uint16_t Port() const { return ntohs(reinterpret_cast<const sockaddr_in*>(&address_)->sin_port); }

private:
    // ::ffff:127.0.0.1 on the listener's port, for a dual-stack client.
    sockaddr_storage MappedTarget(socklen_t& length) const {
        sockaddr_storage mapped{};
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&mapped);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(Port());
        inet_pton(AF_INET6, "::ffff:127.0.0.1", &ipv6->sin6_addr);
        length = sizeof(sockaddr_in6);
        return mapped;
    }

    int family_;
    int fd_;
    sockaddr_storage address_{};
    socklen_t length_;
};

std::optional<uint32_t> PeerUid(int fd) {
    std::optional<TcpConnectionEnds> ends = ConnectionEndsOf(fd);
    return ends ? EstablishedPeerUid(*ends) : std::nullopt;
}

// Each accepted socket finds the user of its own client, over IPv4, IPv6 and from a dual-stack client;
// two clients of different users on one listener are told apart by their exact endpoints.
TEST(TcpSocketTable, EachConnectionFindsTheUserOfItsOwnPeer) {
    const bool root = geteuid() == 0;  // only root can make a socket as another user
    const uid_t other = root ? 65534 : geteuid();
    struct Case {
        const char* what;
        int listenerFamily;
        int clientFamily;
    };
    for (const Case& c : {Case{"IPv4", AF_INET, AF_INET}, Case{"IPv6", AF_INET6, AF_INET6},
                          Case{"dual-stack client", AF_INET, AF_INET6}}) {
        Listener listener(c.listenerFamily);
        auto [mine, mineAccepted] = listener.Connect(c.clientFamily, geteuid());
        auto [others, othersAccepted] = listener.Connect(c.clientFamily, other);
        ASSERT_GE(mineAccepted, 0) << c.what;
        ASSERT_GE(othersAccepted, 0) << c.what;
        EXPECT_EQ(PeerUid(mineAccepted), geteuid()) << c.what;
        EXPECT_EQ(PeerUid(othersAccepted), other) << c.what;
        EXPECT_EQ(PeerUid(others), geteuid()) << c.what << ": the listener's process made the accepted end";
        for (int fd : {mine, mineAccepted, others, othersAccepted}) close(fd);
    }
}

// A client that has closed its end leaves a socket in FIN_WAIT that the kernel keeps without its owner
// (user 0 once orphaned): its connection has no user any more, however long it is looked at.
TEST(TcpSocketTable, APeerThatClosedItsEndHasNoUser) {
    Listener listener(AF_INET);
    auto [client, accepted] = listener.Connect(AF_INET, geteuid());
    ASSERT_GE(accepted, 0);
    const std::optional<TcpConnectionEnds> ends = ConnectionEndsOf(accepted);
    ASSERT_TRUE(ends);
    close(client);
    usleep(20 * 1000);
    errno = 0;
    EXPECT_FALSE(EstablishedPeerUid(*ends));
    EXPECT_EQ(errno, ENOENT) << "a stranger, not a kernel that cannot be asked";
    std::optional<TcpSocketEntry> row = FindTcpSocket(ends->remote, ends->local);
    ASSERT_TRUE(row) << "the closed end lingers";
    EXPECT_NE(row->state, kTcpStateEstablished);
    close(accepted);
    EXPECT_FALSE(ConnectionEndsOf(accepted)) << "a closed descriptor";
}

// The listener's port leads to this process, for the log line about a port that cannot be had.
TEST(TcpSocketTable, APortLeadsToTheProcessThatHoldsIt) {
    Listener listener(AF_INET);
    const std::string holder = DescribePortHolder(listener.Port());
    EXPECT_EQ(holder.rfind("process " + std::to_string(getpid()) + " (ZelTcpSocket", 0), 0u) << holder;
    EXPECT_EQ(DescribePortHolder(1), "a process that cannot be seen");
}

}  // namespace
}  // namespace ZelSource
