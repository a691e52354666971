#pragma once
// The framework's one TCP socket object. The same class is a listening socket, a connection accepted by
// a server, and an outgoing connection. Every call is synchronous on the caller's thread; failures are
// logged through ZelLog and returned as plain results, never thrown. One thread at a time: the owner
// serialises access.
#include <cstdint>
#include <map>
#include <string>

namespace ZelSource {

class ZelTCPManager {
public:
    static constexpr int kNoTimeout = 65535;  // seconds; means "wait as long as it takes"
    static constexpr int kBacklog = 32;
    static constexpr int kReceiveCapacity = 2048;  // what Receive reads at most
    static constexpr int kTextCapacity = 512;      // what ReceiveText reads at most

    ZelTCPManager();
    // Closes the socket if there still is one.
    virtual ~ZelTCPManager();
    // Move only: a socket belongs to exactly one object, so no two destructors can close it.
    ZelTCPManager(ZelTCPManager&& other) noexcept;
    ZelTCPManager& operator=(ZelTCPManager&& other) noexcept;
    ZelTCPManager(const ZelTCPManager&) = delete;
    ZelTCPManager& operator=(const ZelTCPManager&) = delete;

    // Logs the known codes of the calling thread's last socket error (EBADF, ECONNABORTED, ECONNRESET)
    // at Exception level and returns the code.
    static int ReportSocketError();

    // --- socket level -------------------------------------------------------------------------------
    // false when a socket already exists (unchanged) or none can be created.
    bool CreateSocket();
    // true with no socket. The handle is given up even when close reports a failure (the system has
    // released it then too; closing it again could close a descriptor that was reused meanwhile).
    bool CloseSocket();
    bool SetNonBlocking(bool on);
    // Bytes sent (> 0); 0 when the connection is gone (the socket is then closed, connected stays set
    // until CloseConnection); -1 on an error before any byte, with no socket or with length <= 0;
    // -2 when the I/O time-out ran out. A non-blocking socket whose buffer is full returns what fitted.
    int SendRaw(const void* data, int length);
    // One receive of at most capacity bytes: its count, 0 when the peer closed, -1 on error or with no
    // socket, -2 when the I/O time-out ran out before anything arrived.
    int ReceiveRaw(void* buffer, int capacity);

    // --- listening and accepted roles -----------------------------------------------------------------
    // Binds to port on address, a dotted IPv4 text; nullptr means every local IPv4 address.
    bool Bind(int port, const char* address = nullptr);
    bool Listen();
    // Waits at most timeoutMs for a pending connection on the listening socket; false when none came.
    // Lets a listen loop look at its stop request between waits.
    bool WaitForConnection(int timeoutMs);
    // Accepts one connection into target, which must have no socket. Blocks while no client connects
    // unless the accept time-out is set.
    bool Accept(ZelTCPManager& target);
    void SetUpAccepted(int identifier, bool blocking);
    // Sends the unsent end of the previous packet, then text and one zero byte. A packet is thus sent
    // whole, or its end goes out first on the next call: a client never sees an end without its start.
    // A packet that cannot start because the previous end still does not fit is dropped for this peer,
    // so a slow reader costs at most one packet of memory.
    bool SendWithRemainder(const char* text, int length);
    bool SendWithRemainder(const std::string& text) {
        return SendWithRemainder(text.data(), static_cast<int>(text.size()));
    }

    // --- outgoing role --------------------------------------------------------------------------------
    bool Connect(const std::string& host, int port, bool blocking);
    // false for length <= 0 or when the connection is gone (then closed); any other send result counts.
    bool SendChecked(int length, const void* data);
    // ReceiveRaw of at most capacity bytes with the bookkeeping of a connection: a closed peer or a
    // reset closes it.
    int Receive(void* buffer, int capacity = kReceiveCapacity);
    // Receives at most 512 bytes and returns them up to the first zero byte; empty when nothing came
    // (never what an earlier call received).
    std::string ReceiveText();

    // --- both roles -----------------------------------------------------------------------------------
    bool CloseConnection();

    // True once the peer has closed its end or the connection failed; for a client that sends nothing,
    // such as a receiver of a stream. Never waits.
    bool PeerHasGone() const;
    int Handle() const { return socket_; }  // the descriptor, -1 without a socket; stays owned by this object
    bool HasSocket() const { return socket_ >= 0; }
    bool IsConnected() const { return connected_; }
    bool IsNonBlocking() const { return nonBlocking_; }
    int Identifier() const { return identifier_; }
    int Port() const { return port_; }
    int LocalPort() const;  // the port the socket is bound to; 0 when unknown
    const std::string& PeerAddress() const { return peerAddress_; }
    int LastReceiveCount() const { return lastReceiveCount_; }
    int Backlog() const { return backlog_; }
    const std::string& SendRemainder() const { return sendRemainder_; }
    void SetIoTimeout(int seconds) { ioTimeout_ = seconds; }
    void SetAcceptTimeout(int seconds) { acceptTimeout_ = seconds; }

private:
    bool WaitFor(short events, int timeoutMs) const;
    void CloseAfterPeerClosed();
    void MoveFrom(ZelTCPManager& other);

    int backlog_ = 0;
    int socket_ = -1;
    int ioTimeout_ = kNoTimeout;
    int acceptTimeout_ = kNoTimeout;
    bool nonBlocking_ = false;
    char receiveBuffer_[kTextCapacity + 1] = {};
    std::string peerAddress_ = "000.000.000.000";
    int identifier_ = -1;
    int lastReceiveCount_ = 0;
    int port_ = 0;
    bool connected_ = false;
    std::string sendRemainder_;
    std::string sendBlock_;  // reused by SendWithRemainder, so steady streaming allocates nothing
};

// A table of outgoing connections by identifier (the configuration program's RPC client).
using ZelTCPConnections = std::map<int32_t, ZelTCPManager>;
// No entry: logs Debug "Client %i doesn't exist" and returns false. Otherwise SendChecked on it.
bool SendToClient(ZelTCPConnections& table, int32_t identifier, const void* data, int length);
// No entry: logs Debug "Client %i doesn't exist" and returns 0. Otherwise Receive on it.
int ReceiveFromClient(ZelTCPConnections& table, int32_t identifier, void* buffer, int capacity);

}  // namespace ZelSource
