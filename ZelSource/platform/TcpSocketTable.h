#pragma once
// The kernel's TCP sockets, asked through its socket diagnostics (netlink NETLINK_SOCK_DIAG, inet_diag):
// who owns the socket at the other end of a local connection, and which process holds a port.
//
// The kernel answers for one exact socket (both endpoints given) with a hash look-up, whatever the number
// of sockets, and tells that socket's state, the user that created it and its inode; the inode is what
// /proc/<pid>/fd/<n> links to ("socket:[inode]"), which leads from a socket to a process.
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZelSource {

// An endpoint in IPv6 form: an IPv4 address is kept as ::ffff:a.b.c.d, so that a connection seen from an
// IPv4 socket and from a dual-stack one compares equal.
struct TcpEndpoint {
    std::array<uint8_t, 16> address{};  // network byte order
    uint16_t port = 0;
    bool operator==(const TcpEndpoint& other) const { return address == other.address && port == other.port; }
    bool operator!=(const TcpEndpoint& other) const { return !(*this == other); }
    bool IsMappedIpv4() const;
};

// From an AF_INET or AF_INET6 address (as getsockname gives it); none for other families.
std::optional<TcpEndpoint> TcpEndpointOf(const sockaddr* address, socklen_t length);

// The two ends of a connected socket, as that socket sees them.
struct TcpConnectionEnds {
    TcpEndpoint local;
    TcpEndpoint remote;
};
// None when fd is not a connected TCP socket (or the peer has already gone and reset it).
std::optional<TcpConnectionEnds> ConnectionEndsOf(int fd);

constexpr int kTcpStateEstablished = 1;  // the kernel's TCP_ESTABLISHED
constexpr int kTcpStateListen = 10;      // TCP_LISTEN

struct TcpSocketEntry {
    TcpEndpoint local;
    TcpEndpoint remote;
    int state = 0;
    uint32_t uid = 0;
    uint64_t inode = 0;  // 0 for sockets that no process holds any more (TIME_WAIT, FIN_WAIT2, say)
};

// The one socket whose local endpoint is local and remote endpoint is remote, as the kernel has it now;
// none when there is no such socket (or the kernel cannot be asked: errno tells).
std::optional<TcpSocketEntry> FindTcpSocket(const TcpEndpoint& local, const TcpEndpoint& remote);

// The user of the socket at the other end of a connection between two local sockets, seen from ours: the
// socket whose local endpoint is our remote one and whose remote endpoint is ours, and only while it is
// established. A peer that has closed its end (FIN_WAIT, TIME_WAIT: the kernel keeps such a socket without
// its owner, as user 0), one that is gone, and one on another machine give none with errno ENOENT; any
// other errno means the kernel could not be asked.
std::optional<uint32_t> EstablishedPeerUid(const TcpConnectionEnds& ours);

// Every TCP socket (IPv4 and IPv6) of the caller's network namespace on this local port; empty when the
// kernel cannot be asked.
std::vector<TcpSocketEntry> TcpSocketsOnPort(uint16_t port);

// A process that has a socket open.
struct SocketHolder {
    int pid = 0;
    std::string name;  // its command name
};

// The first process in /proc that has the socket of this inode open; none when none can be seen (another
// user's process, for a caller that is not root).
std::optional<SocketHolder> FindSocketHolder(uint64_t inode);

// For a log line about a port that could not be bound: "process 1234 (nc)" for the process that has a
// socket on port (a listening one first), or "a process that cannot be seen" when there is none to show.
std::string DescribePortHolder(uint16_t port);

}  // namespace ZelSource
