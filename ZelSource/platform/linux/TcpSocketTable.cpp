/*
 * Answers questions about TCP sockets by sending inet_diag requests over a NETLINK_SOCK_DIAG
 * socket and by reading /proc. DiagSocket carries one request and its answer. FindTcpSocket asks
 * for one exact connection, while TcpSocketsOnPort dumps the IPv4 and the IPv6 tables and keeps
 * the sockets on one local port. Addresses become the sixteen-byte mapped form on the way in and
 * go back to the kernel's family form on the way out. An entry's inode leads, through
 * FindSocketHolder's walk of /proc/<pid>/fd links, to a process, which DescribePortHolder turns
 * into words.
 */
#include "ZelSource/platform/TcpSocketTable.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ZelSource {

namespace {

// The first twelve bytes of an IPv4-mapped IPv6 address (::ffff:0:0/96); the IPv4 address fills
// the last four.
constexpr std::array<uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

std::array<uint8_t, 16> MappedIpv4(const uint8_t* ipv4) {
    std::array<uint8_t, 16> address{};
    std::memcpy(address.data(), kMappedPrefix.data(), kMappedPrefix.size());
    std::memcpy(address.data() + 12, ipv4, 4);
    return address;
}

// A file that cannot be opened yields an empty string.
std::string ReadWholeFile(const char* path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A netlink socket of the kernel's socket diagnostics, closed when it goes.
class DiagSocket {
public:
    // A failed socket call leaves fd_ negative, and Send then returns false without trying.
    DiagSocket() : fd_(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~DiagSocket() {
        if (fd_ >= 0) close(fd_);
    }
    DiagSocket(const DiagSocket&) = delete;
    DiagSocket& operator=(const DiagSocket&) = delete;

    // Sends one inet_diag request; dump asks for every socket that matches instead of one exact socket.
    bool Send(const inet_diag_req_v2& body, bool dump) {
        if (fd_ < 0) return false;
        struct {
            nlmsghdr header;
            inet_diag_req_v2 body;
        } request{};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        request.header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0));
        // A fixed sequence number is enough, since each DiagSocket carries a single request.
        request.header.nlmsg_seq = 1;
        request.body = body;
        // A zeroed sockaddr_nl has nl_pid 0, which addresses the kernel.
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        ssize_t sent;
        do {
            sent = sendto(fd_, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
        } while (sent < 0 && errno == EINTR);
        // A short send counts as a failure.
        return sent == static_cast<ssize_t>(sizeof request);
    }

    // Hands each socket of the answer to onSocket until the answer ends (the one socket, an error such as
    // "no such socket", or the end of a dump). False when the answer could not be read or was an error.
    template <typename OnSocket>
    bool ReadAnswer(OnSocket onSocket) {
        // A dump that does not fit in one buffer arrives over as many recv calls as it needs; the
        // outer loop keeps reading until NLMSG_DONE, an error, or a single reply.
        alignas(nlmsghdr) char buffer[32768];
        for (;;) {
            ssize_t length;
            do {
                length = recv(fd_, buffer, sizeof buffer, 0);
            } while (length < 0 && errno == EINTR);
            // recv blocks until the kernel answers. An end of stream or a recv error ends the
            // answer as a failure, with errno left from recv.
            if (length <= 0) return false;
            size_t left = static_cast<size_t>(length);
            for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
                 message = NLMSG_NEXT(message, left)) {
                if (message->nlmsg_type == NLMSG_DONE) return true;
                if (message->nlmsg_type == NLMSG_ERROR) {
                    const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                    // nlmsgerr.error is a negative errno (for example -ENOENT when there is no
                    // such socket) and is made positive here. An error message too short to hold
                    // nlmsgerr reads as EPROTO.
                    errno = message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) ? -error->error : EPROTO;
                    return false;
                }
                // Messages of another type, or too short to hold an inet_diag_msg, are skipped
                // without ending the answer.
                if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                    message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                    continue;
                onSocket(*static_cast<const inet_diag_msg*>(NLMSG_DATA(message)));
                // Every message of a dump carries NLM_F_MULTI and the dump closes with NLMSG_DONE.
                // The single reply to an exact look-up has no such flag, so it ends the answer
                // here.
                if (!(message->nlmsg_flags & NLM_F_MULTI)) return true;  // the one exact socket
            }
        }
    }

private:
    int fd_;
};

// The kernel's address words: an IPv4 address is the first word alone.
TcpEndpoint EndpointOfDiag(uint8_t family, const __be32 (&address)[4], __be16 port) {
    TcpEndpoint endpoint;
    // For AF_INET only the first word is read and mapped; any other family has all four words
    // copied as an IPv6 address.
    if (family == AF_INET)
        endpoint.address = MappedIpv4(reinterpret_cast<const uint8_t*>(&address[0]));
    else
        std::memcpy(endpoint.address.data(), address, 16);
    endpoint.port = ntohs(port);
    return endpoint;
}

// The reverse of EndpointOfDiag. For ipv4, bytes 12..15 of the mapped form fill word 0 and the
// other three words keep what the caller had, which is zero from TcpRequest.
void DiagAddress(const TcpEndpoint& endpoint, bool ipv4, __be32 (&address)[4], __be16& port) {
    if (ipv4)
        std::memcpy(&address[0], endpoint.address.data() + 12, 4);
    else
        std::memcpy(address, endpoint.address.data(), 16);
    port = htons(endpoint.port);
}

// In inet_diag, src and sport are the socket's own end and dst and dport its peer. Ports are
// turned to host order.
TcpSocketEntry EntryOf(const inet_diag_msg& message) {
    TcpSocketEntry entry;
    entry.local = EndpointOfDiag(message.idiag_family, message.id.idiag_src, message.id.idiag_sport);
    entry.remote = EndpointOfDiag(message.idiag_family, message.id.idiag_dst, message.id.idiag_dport);
    entry.state = message.idiag_state;
    entry.uid = message.idiag_uid;
    entry.inode = message.idiag_inode;
    return entry;
}

inet_diag_req_v2 TcpRequest(uint8_t family) {
    inet_diag_req_v2 request{};
    request.sdiag_family = family;
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0u;  // every state: the caller judges the one it gets
    // NOCOOKIE in both halves makes the kernel match by addresses and ports alone.
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return request;
}

// getsockname gives the local end and getpeername the remote one. getpeername fails on a socket
// that is not connected, and then ConnectionEndsOf gives none.
std::optional<TcpEndpoint> SocketEndpoint(int fd, bool peer) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    sockaddr* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? getpeername(fd, raw, &length) : getsockname(fd, raw, &length)) != 0) return std::nullopt;
    return TcpEndpointOf(raw, length);
}

// An empty name is rejected, and so are ".", ".." and names such as "self" among /proc's entries.
bool IsNumber(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

bool ProcessHasSocket(const std::string& pid, const std::string& link) {
    const std::string folder = "/proc/" + pid + "/fd";
    DIR* descriptors = opendir(folder.c_str());
    if (!descriptors) return false;  // gone, or not ours to look into
    bool found = false;
    // Holds "socket:[" plus a 20-digit inode and "]" with room to spare. readlink does not
    // terminate the text, so only length bytes are compared.
    char target[64];
    while (dirent* entry = readdir(descriptors)) {
        if (!IsNumber(entry->d_name)) continue;
        const std::string path = folder + "/" + entry->d_name;
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        // The whole of link is compared with exactly the bytes read, so socket:[12] does not match
        // socket:[123].
        if (link.compare(0, std::string::npos, target, static_cast<size_t>(length)) == 0) {
            found = true;
            break;
        }
    }
    closedir(descriptors);
    return found;
}

}  // namespace

std::optional<TcpEndpoint> TcpEndpointOf(const sockaddr* address, socklen_t length) {
    TcpEndpoint endpoint;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        endpoint.address = MappedIpv4(reinterpret_cast<const uint8_t*>(&ipv4->sin_addr));
        endpoint.port = ntohs(ipv4->sin_port);
        return endpoint;
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
        std::memcpy(endpoint.address.data(), &ipv6->sin6_addr, 16);
        endpoint.port = ntohs(ipv6->sin6_port);
        return endpoint;
    }
    return std::nullopt;
}

bool TcpEndpoint::IsMappedIpv4() const {
    return std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), address.begin());
}

std::optional<TcpConnectionEnds> ConnectionEndsOf(int fd) {
    // Both ends are needed; the first failure gives none.
    std::optional<TcpEndpoint> local = SocketEndpoint(fd, false);
    std::optional<TcpEndpoint> remote = SocketEndpoint(fd, true);
    if (!local || !remote) return std::nullopt;
    return TcpConnectionEnds{*local, *remote};
}

std::optional<TcpSocketEntry> FindTcpSocket(const TcpEndpoint& local, const TcpEndpoint& remote) {
    // Both ends IPv4 (a dual-stack socket's too: the kernel keeps such a connection in its IPv4 table).
    const bool ipv4 = local.IsMappedIpv4() && remote.IsMappedIpv4();
    inet_diag_req_v2 request = TcpRequest(ipv4 ? AF_INET : AF_INET6);
    DiagAddress(local, ipv4, request.id.idiag_src, request.id.idiag_sport);
    DiagAddress(remote, ipv4, request.id.idiag_dst, request.id.idiag_dport);
    DiagSocket diag;
    if (!diag.Send(request, false)) return std::nullopt;
    std::optional<TcpSocketEntry> found;
    // ReadAnswer's result is not checked. When the kernel reports an error, found stays empty and
    // the caller sees the errno that ReadAnswer set, such as ENOENT.
    diag.ReadAnswer([&](const inet_diag_msg& message) { found = EntryOf(message); });
    // Where no connection matches, the kernel may answer with a listener on the local port: not this one.
    if (found && (found->local != local || found->remote != remote)) {
        // ENOENT here tells "no such connection" apart from a request that could not be made.
        errno = ENOENT;
        return std::nullopt;
    }
    return found;
}

std::optional<uint32_t> EstablishedPeerUid(const TcpConnectionEnds& ours) {
    std::optional<TcpSocketEntry> peer = FindTcpSocket(ours.remote, ours.local);
    // A peer found in another state has left errno as it was, so it is set to ENOENT to match a
    // peer that is missing.
    if (peer && peer->state != kTcpStateEstablished) errno = ENOENT;
    if (!peer || peer->state != kTcpStateEstablished) return std::nullopt;
    return peer->uid;
}

std::vector<TcpSocketEntry> TcpSocketsOnPort(uint16_t port) {
    std::vector<TcpSocketEntry> entries;
    // Each family is a separate dump. A family whose request cannot be sent is skipped, so the
    // list may hold the other family's sockets alone.
    for (uint8_t family : {AF_INET, AF_INET6}) {
        DiagSocket diag;
        if (!diag.Send(TcpRequest(family), true)) continue;
        diag.ReadAnswer([&](const inet_diag_msg& message) {
            // The kernel returns the whole table; filtering by local port in host order happens
            // here.
            if (ntohs(message.id.idiag_sport) == port) entries.push_back(EntryOf(message));
        });
    }
    return entries;
}

std::optional<SocketHolder> FindSocketHolder(uint64_t inode) {
    // Inode 0 belongs to a socket that no process holds, so there is nothing to look for.
    if (inode == 0) return std::nullopt;
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    DIR* processes = opendir("/proc");
    if (!processes) return std::nullopt;
    std::optional<SocketHolder> holder;
    // The walk stops at the first process in readdir order whose fd links include the socket. When
    // several processes share the socket, only that one is named.
    while (dirent* entry = readdir(processes)) {
        if (!IsNumber(entry->d_name) || !ProcessHasSocket(entry->d_name, link)) continue;
        // comm ends in a newline, which is removed. A process that has exited by now leaves the
        // name empty.
        std::string name = ReadWholeFile(("/proc/" + std::string(entry->d_name) + "/comm").c_str());
        if (!name.empty() && name.back() == '\n') name.pop_back();
        holder = SocketHolder{std::atoi(entry->d_name), name};
        break;
    }
    closedir(processes);
    return holder;
}

std::string DescribePortHolder(uint16_t port) {
    std::vector<TcpSocketEntry> table = TcpSocketsOnPort(port);
    // A listening socket first: that is what keeps the port; then any other socket on it.
    for (bool listening : {true, false}) {
        for (const TcpSocketEntry& entry : table) {
            // Two passes over one table: the first keeps LISTEN entries, the second keeps all
            // others. A listener held by pid 1234 gives "process 1234 (nc)" even if a TIME_WAIT
            // entry comes first. A port with only inode-0 entries falls through to the text below.
            if ((entry.state == kTcpStateListen) != listening) continue;
            // Each entry rescans the whole of /proc.
            if (std::optional<SocketHolder> holder = FindSocketHolder(entry.inode))
                return "process " + std::to_string(holder->pid) + " (" + holder->name + ")";
        }
    }
    return "a process that cannot be seen";
}

}  // namespace ZelSource
