#pragma once
// The kernel's table of TCP sockets (/proc/net/tcp and /proc/net/tcp6) read as records: who owns the
// socket at the other end of a local connection, and which process holds a port.
//
// The table lists a socket's local and remote endpoint, its state, the user that created it and its inode;
// the inode is what /proc/<pid>/fd/<n> links to ("socket:[inode]"), which leads from a socket to a process.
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
};

// From an AF_INET or AF_INET6 address (as getsockname gives it); none for other families.
std::optional<TcpEndpoint> TcpEndpointOf(const sockaddr* address, socklen_t length);

constexpr int kTcpStateEstablished = 0x01;
constexpr int kTcpStateListen = 0x0A;

struct TcpSocketEntry {
    TcpEndpoint local;
    TcpEndpoint remote;
    int state = 0;
    uint32_t uid = 0;
    uint64_t inode = 0;  // 0 for sockets that no process holds any more (TIME_WAIT, say)
};

// The rows of one table's text; ipv6 tells which table it is. The heading and rows that do not parse
// are skipped.
std::vector<TcpSocketEntry> ParseTcpSocketTable(const std::string& text, bool ipv6);
// Both tables of the caller's network namespace; a table that cannot be read gives no rows.
std::vector<TcpSocketEntry> ReadTcpSocketTables();

// The user of the other end of a connection between two local sockets: the row whose local endpoint is
// peer and whose remote endpoint is ours. None when no row matches (the peer is not local, or is gone).
std::optional<uint32_t> LocalPeerUid(const std::vector<TcpSocketEntry>& table, const TcpEndpoint& ours,
                                     const TcpEndpoint& peer);
// The same for a connected socket descriptor, from the live tables.
std::optional<uint32_t> LocalPeerUidOfSocket(int fd);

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
