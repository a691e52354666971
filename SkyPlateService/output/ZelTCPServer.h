#pragma once
// The touch stream's TCP server: a listen thread accepts clients into a table, and Broadcast sends one
// zero-terminated packet to each of them. At kMaxClients connected clients a further client is closed
// as soon as it is accepted; the listener keeps listening, so a client is served again once one leaves.
//
// No one user can starve the others: a local user other than root holds at most kMaxClientsPerUser
// places (a client of another machine counts by its address), a client that has not taken what was sent
// for kStalledSendMs (its send queue full all along) is closed, and a client that has gone is dropped from
// the table on the listen thread's next pass (every kAcceptSliceMs) or when the next client comes.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "ZelSource/ZelLogLimit.h"
#include "ZelSource/ZelThread.h"
#include "ZelSource/network/ZelTCPManager.h"

namespace ZelSource {

class ZelTCPServer : public ZelThread {
public:
    static constexpr size_t kMaxClients = 32;
    static constexpr size_t kMaxClientsPerUser = 4;
    static constexpr uint32_t kStalledSendMs = 3000;
    // The listen thread waits for a client at most this long before it looks at its stop request again.
    static constexpr int kAcceptSliceMs = 100;

    ZelTCPServer() = default;
    ~ZelTCPServer() override;

    // The address Start binds: a dotted IPv4 text, "0.0.0.0" for every local address. Loopback unless
    // set otherwise before Start.
    void SetListenAddress(std::string address) { listenAddress_ = std::move(address); }
    const std::string& ListenAddress() const { return listenAddress_; }

    // Binds and listens on port, then starts the listen thread. false (logged) when the socket cannot be
    // created, bound or put into listening state; no thread is started then. A port that another process
    // holds is logged with that process, where it can be found.
    bool Start(int port);
    // Why the last Start failed, for the service's status ("TCP port 3000 held by process 12 (nc)");
    // empty after a Start that worked.
    const std::string& StartFailure() const { return startFailure_; }
    // Ends the listen thread, closes every client and the listener. true at once when not listening.
    bool Stop();
    // Sends text and a zero byte to every connected client, in identifier order. false when the table is
    // empty. Never waits for a slow client: client sockets do not block. Call from one thread at a time.
    bool Broadcast(const char* text, int length);
    bool Broadcast(const std::string& text) { return Broadcast(text.data(), static_cast<int>(text.size())); }

    bool IsListening() const { return listening_; }
    int Port() const { return port_; }
    int BoundPort() const { return listener_.LocalPort(); }  // the real port when Start was given 0
    size_t ClientCount() const;

protected:
    void Run() override;  // the listen loop

private:
    struct Client {
        ZelTCPManager socket;
        std::string owner;            // "user N", or "address A" for a peer of another machine
        bool stalled = false;         // the last send left part of the packet unsent
        uint32_t stalledSinceMs = 0;  // since when it has been so
    };

    void NoteStartFailure(int port, int error);  // fills startFailure_; a port in use is logged with its holder
    // Drops the clients that have gone (closed by a send, or by the peer); under clientsLock_.
    void DropGoneClientsLocked();
    bool ClientLimitReached();
    // Whether the owner of a new client holds every place a user may have; root has no such limit.
    bool OwnerLimitReached(const std::string& owner);
    // Closes a client whose send queue stayed full for kStalledSendMs; under clientsLock_.
    void DropIfStalledLocked(int32_t identifier, Client& client, uint32_t nowMs);
    void AddClient(ZelTCPManager client, std::string owner);

    ZelTCPManager listener_;             // used by the listen thread and by Start/Stop only
    std::map<int32_t, Client> clients_;  // guarded by clientsLock_
    mutable std::mutex clientsLock_;
    std::atomic<bool> listening_{false};
    int32_t nextIdentifier_ = 0;  // listen thread only
    int port_ = 0;
    bool blockingClients_ = false;
    std::string listenAddress_ = "127.0.0.1";
    std::string startFailure_;
    ZelLogLimit refusalLog_;
    ZelLogLimit stalledLog_;
};

}  // namespace ZelSource
