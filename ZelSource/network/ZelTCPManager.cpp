/*
 * Wraps one IPv4 TCP socket for either end of a connection, with sends and receives that can wait
 * on poll for a timeout given in seconds. A server makes a socket, binds, listens and accepts into
 * an empty ZelTCPManager, then calls SetUpAccepted on that target; a client calls Connect. socket_
 * is -1 when no descriptor is open, and connected_ turns true only in Connect or SetUpAccepted.
 * The free functions at the end find a client by identifier in a ZelTCPConnections table.
 */
#include "ZelSource/network/ZelTCPManager.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/clock.h"

namespace ZelSource {

namespace {

bool IsValidPort(int port) { return port >= 0 && port <= 65535; }

// A peer that is gone shows itself to a send through one of these codes.
bool IsConnectionGone(int code) { return code == EPIPE || code == ECONNABORTED || code == ECONNRESET; }

}  // namespace

ZelTCPManager::ZelTCPManager() = default;

// CloseSocket sets socket_ to -1 even when close fails, so the second call does nothing after the
// first. It still closes a socket that never got connected, such as a listening one.
ZelTCPManager::~ZelTCPManager() {
    if (connected_ && !CloseSocket()) ZEL_EXCEPTION_ERR(L"Close() failed");
    CloseSocket();
}

ZelTCPManager::ZelTCPManager(ZelTCPManager&& other) noexcept { MoveFrom(other); }

ZelTCPManager& ZelTCPManager::operator=(ZelTCPManager&& other) noexcept {
    if (this != &other) {
        // Closes this object's own descriptor first, because MoveFrom overwrites socket_ without
        // closing it.
        CloseSocket();
        MoveFrom(other);
    }
    return *this;
}

// Leaves other with socket_ -1 and connected_ false, so its destructor closes nothing.
void ZelTCPManager::MoveFrom(ZelTCPManager& other) {
    backlog_ = other.backlog_;
    socket_ = other.socket_;
    ioTimeout_ = other.ioTimeout_;
    acceptTimeout_ = other.acceptTimeout_;
    nonBlocking_ = other.nonBlocking_;
    std::memcpy(receiveBuffer_, other.receiveBuffer_, sizeof receiveBuffer_);
    peerAddress_ = std::move(other.peerAddress_);
    identifier_ = other.identifier_;
    lastReceiveCount_ = other.lastReceiveCount_;
    port_ = other.port_;
    connected_ = other.connected_;
    sendRemainder_ = std::move(other.sendRemainder_);
    sendBlock_ = std::move(other.sendBlock_);
    other.socket_ = -1;
    other.connected_ = false;
}

// errno is read before any logging and returned whether or not a line was logged, so callers can
// test the code, as SendRaw does with IsConnectionGone.
int ZelTCPManager::ReportSocketError() {
    const int code = errno;
    switch (code) {
        case EBADF:
        case ECONNABORTED:
            ZEL_EXCEPTION_ERR(L" EBADF: invalid socket");
            break;
        case ECONNRESET:
            ZEL_EXCEPTION_ERR(L" ECONNRESET: connection closed by remote host");
            break;
        default:
            break;
    }
    return code;
}

bool ZelTCPManager::WaitFor(short events, int timeoutMs) const {
    pollfd entry{socket_, events, 0};
    int ready;
    do {
        // A signal makes poll fail with EINTR, and the wait then restarts with the full timeout. A
        // negative timeout waits forever; a timeout or an error gives false.
        ready = poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool ZelTCPManager::CreateSocket() {
    if (socket_ >= 0) return false;
    socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        ReportSocketError();
        return false;
    }
    return true;
}

bool ZelTCPManager::CloseSocket() {
    if (socket_ < 0) return true;
    const int result = close(socket_);
    socket_ = -1;
    if (result != 0) {
        ReportSocketError();
        return false;
    }
    return true;
}

bool ZelTCPManager::SetNonBlocking(bool on) {
    // nonBlocking_ records the request even if fcntl fails. The flags are read and rewritten so
    // that only O_NONBLOCK changes.
    nonBlocking_ = on;
    const int flags = fcntl(socket_, F_GETFL);
    if (flags < 0 || fcntl(socket_, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) < 0) {
        ReportSocketError();
        return false;
    }
    return true;
}

// Returns the byte count sent, or 0 when the peer has gone, with the socket closed. It returns -1
// for no socket, a non-positive length or nothing sent, and -2 when the socket is not writable
// within ioTimeout_ seconds or the sending runs past that limit.
int ZelTCPManager::SendRaw(const void* data, int length) {
    if (socket_ < 0) return -1;
    const uint32_t start = ZelTickCount();
    if (ioTimeout_ != kNoTimeout && !WaitFor(POLLOUT, ioTimeout_ * 1000)) return -2;
    if (length <= 0) return -1;
    const uint32_t limitMs = static_cast<uint32_t>(ioTimeout_) * 1000u;
    const char* bytes = static_cast<const char*>(data);
    int sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL makes a closed peer show up as EPIPE instead of a SIGPIPE signal.
        const ssize_t n = send(socket_, bytes + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (IsConnectionGone(ReportSocketError())) {
                CloseSocket();
                return 0;
            }
            break;  // a full buffer of a non-blocking socket, or another error: keep what went out
        }
        sent += static_cast<int>(n);
        if (ZelTickCount() - start > limitMs) return -2;
    }
    return sent > 0 ? sent : -1;
}

int ZelTCPManager::ReceiveRaw(void* buffer, int capacity) {
    // Returns recv's count: 0 means the peer closed its side, -1 an error, and -2 no data within
    // ioTimeout_ seconds.
    if (socket_ < 0 || capacity <= 0) return -1;
    if (ioTimeout_ != kNoTimeout && !WaitFor(POLLIN, ioTimeout_ * 1000)) return -2;
    ssize_t n;
    do {
        n = recv(socket_, buffer, static_cast<size_t>(capacity), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        ReportSocketError();
        return -1;
    }
    return static_cast<int>(n);
}

bool ZelTCPManager::Bind(int port, const char* address) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // A null address binds every local interface, and a non-null one must be an IPv4 literal,
    // since inet_pton answers 1 only for that. errno is set to EINVAL so ReportSocketError returns
    // a code for bad input.
    if (!IsValidPort(port) || (address && inet_pton(AF_INET, address, &local.sin_addr) != 1)) {
        errno = EINVAL;
        ReportSocketError();
        return false;
    }
    // A restarted service must get its port back while old connections linger in TIME_WAIT; a port that
    // another socket listens on stays taken all the same.
    const int reuse = 1;
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    if (bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ReportSocketError();
        return false;
    }
    return true;
}

bool ZelTCPManager::Listen() {
    if (socket_ < 0) return false;
    backlog_ = kBacklog;
    if (listen(socket_, backlog_) != 0) {
        ReportSocketError();
        return false;
    }
    return true;
}

bool ZelTCPManager::WaitForConnection(int timeoutMs) { return socket_ >= 0 && WaitFor(POLLIN, timeoutMs); }

bool ZelTCPManager::Accept(ZelTCPManager& target) {
    // target must have no descriptor yet. After success it holds the socket but counts as
    // connected only once SetUpAccepted is called on it.
    if (socket_ < 0 || target.HasSocket()) return false;
    if (acceptTimeout_ != kNoTimeout && !WaitFor(POLLIN, acceptTimeout_ * 1000)) {
        errno = ETIMEDOUT;
        ReportSocketError();
        return false;
    }
    int accepted;
    do {
        accepted = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0) {
        ReportSocketError();
        return false;
    }
    target.socket_ = accepted;
    return true;
}

void ZelTCPManager::SetUpAccepted(int identifier, bool blocking) {
    identifier_ = identifier;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    // If getpeername fails, peerAddress_ and port_ keep their earlier values, yet the connection
    // is still marked connected.
    if (getpeername(socket_, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
        ReportSocketError();
    } else {
        char dotted[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted);
        port_ = ntohs(peer.sin_port);
        peerAddress_ = dotted;
    }
    SetNonBlocking(!blocking);
    connected_ = true;
}

// Sends the unsent end of earlier calls, then this text, then a zero byte, all as one block, and
// keeps for the next call what did not go out. For example, pending "ab" and text "xyz" make the
// 6-byte block "abxyz\0": 1 byte sent leaves "b", 4 sent leave "z\0", and 6 sent leave nothing.
bool ZelTCPManager::SendWithRemainder(const char* text, int length) {
    if (!connected_) {
        ZEL_EXCEPTION_ERR(L"Trying to Send while not connected");
        return false;
    }
    const size_t pending = sendRemainder_.size();
    sendBlock_.assign(sendRemainder_);
    sendBlock_.append(text, static_cast<size_t>(length > 0 ? length : 0));
    sendBlock_.push_back('\0');
    const int sent = SendRaw(sendBlock_.data(), static_cast<int>(sendBlock_.size()));
    if (sent == 0) {
        ZEL_EXCEPTION_ERR(L"Other side disconnected");
        CloseConnection();
        return false;
    }
    if (sent < 0) return false;  // nothing went out: this packet is dropped, the old end stays pending
    const size_t taken = static_cast<size_t>(sent);
    if (taken < pending) {
        // The new packet has not started: drop it and keep only what is left of the old end.
        sendRemainder_.erase(0, taken);
    } else {
        sendRemainder_.assign(sendBlock_, taken, std::string::npos);
    }
    return true;
}

// A port outside 0..65535 skips the lookup, and any failure closes the new socket and returns
// false. The connect blocks even when blocking is false, because non-blocking mode is set only
// after it succeeds. peerAddress_ keeps the host as given.
bool ZelTCPManager::Connect(const std::string& host, int port, bool blocking) {
    if (!CreateSocket()) {
        ZEL_EXCEPTION_ERR(L"Create() failed");
        return false;
    }
    bool connected = false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (IsValidPort(port) && getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
        sockaddr_in target = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
        target.sin_port = htons(static_cast<uint16_t>(port));
        freeaddrinfo(found);
        connected = connect(socket_, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
        if (!connected) ReportSocketError();
    }
    if (!connected) {
        ZEL_EXCEPTION_ERR(L"Connect(%s, %i) failed", host.c_str(), port);
        CloseSocket();
        return false;
    }
    SetNonBlocking(!blocking);
    port_ = port;
    peerAddress_ = host;
    connected_ = true;
    return true;
}

bool ZelTCPManager::SendChecked(int length, const void* data) {
    if (length <= 0) return false;
    // Every non-zero result counts as success, including -1 and -2. Only 0, a peer that has gone,
    // closes the connection; SendRaw has already closed the socket then, so CloseConnection only
    // clears connected_.
    if (SendRaw(data, length) != 0) return true;
    CloseConnection();
    return false;
}

void ZelTCPManager::CloseAfterPeerClosed() {
    if (!connected_) return;
    if (CloseSocket())
        connected_ = false;
    else
        ZEL_EXCEPTION_ERR(L"Close() failed");
}

int ZelTCPManager::Receive(void* buffer, int capacity) {
    const int received = ReceiveRaw(buffer, capacity);
    lastReceiveCount_ = received;
    // Zero bytes means an orderly close by the peer, and a reset also closes the connection. A
    // timeout of -2 leaves it open.
    if (received == 0) {
        ZEL_EXCEPTION_ERR(L"Client Closed for 0 byte was received");
        CloseAfterPeerClosed();
    } else if (received == -1 && errno == ECONNRESET) {
        CloseConnection();
    }
    return received;
}

std::string ZelTCPManager::ReceiveText() {
    const int received = ReceiveRaw(receiveBuffer_, kTextCapacity);
    lastReceiveCount_ = received;
    if (received == 0) {
        CloseAfterPeerClosed();
    } else if (received == -1 && errno == ECONNRESET) {
        CloseConnection();
    }
    if (received <= 0) return {};
    receiveBuffer_[received] = '\0';  // the area has one byte more than it ever receives
    // The string ends at the first zero byte, so anything after a terminator written by
    // SendWithRemainder in the same read is not returned.
    return std::string(receiveBuffer_);
}

bool ZelTCPManager::CloseConnection() {
    if (!connected_) return true;
    if (!CloseSocket()) {
        ZEL_EXCEPTION_ERR(L"Close() failed");
        return false;
    }
    connected_ = false;
    return true;
}

bool ZelTCPManager::PeerHasGone() const {
    if (socket_ < 0) return true;
    pollfd entry{socket_, POLLRDHUP, 0};
    // A zero timeout only peeks. POLLRDHUP means the peer shut down its sending side, and POLLHUP
    // and POLLERR are reported without being asked for.
    return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

int ZelTCPManager::LocalPort() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // Returns 0 when there is no socket or the lookup fails. After binding port 0, it gives the
    // port the system picked.
    if (socket_ < 0 || getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
    return ntohs(local.sin_port);
}

bool SendToClient(ZelTCPConnections& table, int32_t identifier, const void* data, int length) {
    auto entry = table.find(identifier);
    // An unknown identifier is logged at debug level and gives false, and the table is left
    // unchanged.
    if (entry == table.end()) {
        ZEL_DEBUG(L"Client %i doesn't exist", identifier);
        return false;
    }
    return entry->second.SendChecked(length, data);
}

int ReceiveFromClient(ZelTCPConnections& table, int32_t identifier, void* buffer, int capacity) {
    auto entry = table.find(identifier);
    if (entry == table.end()) {
        ZEL_DEBUG(L"Client %i doesn't exist", identifier);
        // This is the same 0 that Receive returns when the peer has closed.
        return 0;
    }
    return entry->second.Receive(buffer, capacity);
}

}  // namespace ZelSource
