#pragma once
// The touch stream's TCP server: a listen thread accepts clients into a table, and Broadcast sends one
// zero-terminated packet to each of them. At kMaxClients connected clients a further client is closed
// as soon as it is accepted; the listener keeps listening, so a client is served again once one leaves.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "ZelSource/ZelThread.h"
#include "ZelSource/network/ZelTCPManager.h"

namespace ZelSource {

class ZelTCPServer : public ZelThread {
public:
    static constexpr size_t kMaxClients = 32;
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
    void NoteStartFailure(int port, int error);  // fills startFailure_; a port in use is logged with its holder
    bool ClientLimitReached();
    void AddClient(ZelTCPManager client);

    ZelTCPManager listener_;                    // used by the listen thread and by Start/Stop only
    std::map<int32_t, ZelTCPManager> clients_;  // guarded by clientsLock_
    mutable std::mutex clientsLock_;
    std::atomic<bool> listening_{false};
    int32_t nextIdentifier_ = 0;  // listen thread only
    int port_ = 0;
    bool blockingClients_ = false;
    std::string listenAddress_ = "127.0.0.1";
    std::string startFailure_;
};

}  // namespace ZelSource
