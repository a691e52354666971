#include "SkyPlateService/output/ZelTCPServer.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/TcpSocketTable.h"
#include "ZelSource/platform/clock.h"

namespace ZelSource {

namespace {
std::string OwnerText(uint32_t uid) { return "user " + std::to_string(uid); }

// Who a new client counts for: the local user that owns its socket (as the kernel tells), or, for a peer
// of another machine, its address. None when the peer has already gone.
std::optional<std::string> OwnerOf(const ZelTCPManager& client) {
    std::optional<TcpConnectionEnds> ends = ConnectionEndsOf(client.Handle());
    if (!ends) return std::nullopt;
    if (std::optional<uint32_t> uid = EstablishedPeerUid(*ends)) return OwnerText(*uid);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, ends->remote.address.data(), text, sizeof text);
    return "address " + std::string(text);
}
}  // namespace

ZelTCPServer::~ZelTCPServer() { Stop(); }

bool ZelTCPServer::Start(int port) {
    startFailure_.clear();
    if (!listener_.CreateSocket()) {
        ZEL_EXCEPTION_ERR(L"Create() failed");
        startFailure_ = "no socket: " + std::string(std::strerror(errno));
        return false;
    }
    if (!listener_.Bind(port, listenAddress_.c_str())) {
        const int bindError = errno;
        ZEL_EXCEPTION_ERR(L"Bind(port = %i) failed", port);
        listener_.CloseSocket();  // so that a later Start can try again
        NoteStartFailure(port, bindError);
        return false;
    }
    // Listening before the thread runs: a client may connect as soon as Start has returned.
    if (!listener_.Listen()) {
        const int listenError = errno;
        ZEL_DEBUG(L"Listen() failed");
        NoteStartFailure(port, listenError);  // a socket bound with address reuse too is found out only here
        listener_.CloseSocket();
        return false;
    }
    port_ = port;
    listening_ = true;
    blockingClients_ = false;
    ZelThread::Start();
    return true;
}

void ZelTCPServer::NoteStartFailure(int port, int error) {
    const std::string portText = "TCP port " + std::to_string(port);
    if (error != EADDRINUSE) {
        startFailure_ = portText + ": " + std::strerror(error);
        return;
    }
    startFailure_ = portText + " held by " + DescribePortHolder(static_cast<uint16_t>(port));
    ZEL_EXCEPTION(L"XML touch stream off: %s on %s", startFailure_.c_str(), listenAddress_.c_str());
}

bool ZelTCPServer::Stop() {
    if (!listening_) return true;
    // The thread ends first, so that no client is accepted into the table after it was emptied.
    ZelThread::Stop();
    {
        std::lock_guard<std::mutex> guard(clientsLock_);
        for (auto& entry : clients_) entry.second.socket.CloseConnection();  // logs "Close() failed" itself
        clients_.clear();
    }
    if (!listener_.CloseSocket()) {
        ZEL_DEBUG(L"Unable to Close connection");
        return false;
    }
    listening_ = false;
    return true;
}

bool ZelTCPServer::Broadcast(const char* text, int length) {
    std::lock_guard<std::mutex> guard(clientsLock_);
    if (clients_.empty()) return false;
    // A failing client is closed by its own send and skipped from then on; the others still get the text.
    const uint32_t now = ZelTickCount();
    for (auto& [identifier, client] : clients_) {
        if (!client.socket.IsConnected()) continue;
        client.socket.SendWithRemainder(text, length);
        DropIfStalledLocked(identifier, client, now);
    }
    return true;
}

void ZelTCPServer::DropIfStalledLocked(int32_t identifier, Client& client, uint32_t nowMs) {
    if (client.socket.SendRemainder().empty() || !client.socket.IsConnected()) {
        client.stalled = false;
        return;
    }
    if (!client.stalled) {
        client.stalled = true;
        client.stalledSinceMs = nowMs;
        return;
    }
    if (nowMs - client.stalledSinceMs < kStalledSendMs) return;
    // It takes nothing: its place and its queue go to those who read.
    ZEL_EXCEPTION_LIMITED(stalledLog_, L"XML stream client %i (%s) closed: it has read nothing for %u ms", identifier,
                          client.owner.c_str(), kStalledSendMs);
    client.socket.CloseConnection();
}

size_t ZelTCPServer::ClientCount() const {
    std::lock_guard<std::mutex> guard(clientsLock_);
    return clients_.size();
}

void ZelTCPServer::Run() {
    bool refusing = false;  // logs the limit once per stretch of refusals, not once per client
    while (!IsStopRequested()) {
        {
            std::lock_guard<std::mutex> guard(clientsLock_);
            DropGoneClientsLocked();  // on every pass: a gone client must not keep its place
        }
        if (!listener_.WaitForConnection(kAcceptSliceMs)) continue;
        ZelTCPManager client;
        if (!listener_.Accept(client)) {
            ZEL_DEBUG(L"ZelTCPServer Accept() failed");
            ZelSleep(kAcceptSliceMs);  // a failing accept (no descriptors left) must not spin the loop
            continue;
        }
        // A client beyond the limit is taken off the backlog and closed at once: it sees the end of the
        // stream instead of waiting forever, and the listener stays free for clients once others leave.
        if (ClientLimitReached()) {
            if (!refusing) ZEL_DEBUG(L"Reached max connected clients! Further connections are refused");
            refusing = true;
            client.CloseSocket();  // never set up as a client, so not "connected"
            continue;
        }
        refusing = false;
        std::optional<std::string> owner = OwnerOf(client);
        if (!owner || OwnerLimitReached(*owner)) {
            if (owner)
                ZEL_EXCEPTION_LIMITED(refusalLog_, L"XML stream client refused: %s holds %zu places already",
                                      owner->c_str(), kMaxClientsPerUser);
            client.CloseSocket();
            continue;
        }
        AddClient(std::move(client), std::move(*owner));
    }
    ZEL_DEBUG(L"Listen thread ended");
}

void ZelTCPServer::DropGoneClientsLocked() {
    for (auto entry = clients_.begin(); entry != clients_.end();) {
        const ZelTCPManager& socket = entry->second.socket;
        entry = socket.IsConnected() && !socket.PeerHasGone() ? std::next(entry) : clients_.erase(entry);
    }
}

bool ZelTCPServer::ClientLimitReached() {
    std::lock_guard<std::mutex> guard(clientsLock_);
    DropGoneClientsLocked();
    return clients_.size() >= kMaxClients;
}

bool ZelTCPServer::OwnerLimitReached(const std::string& owner) {
    if (owner == OwnerText(0)) return false;
    std::lock_guard<std::mutex> guard(clientsLock_);
    size_t held = 0;
    for (const auto& entry : clients_) held += entry.second.owner == owner ? 1 : 0;
    return held >= kMaxClientsPerUser;
}

void ZelTCPServer::AddClient(ZelTCPManager client, std::string owner) {
    const int32_t identifier = nextIdentifier_;
    client.SetUpAccepted(identifier, blockingClients_);
    const int remotePort = client.Port();
    {
        std::lock_guard<std::mutex> guard(clientsLock_);
        clients_.emplace(identifier, Client{std::move(client), std::move(owner)});
    }
    ZEL_DEBUG(L"Client %i connected on port %i", identifier, remotePort);
    // Identifiers wrap as signed 32-bit values.
    nextIdentifier_ = static_cast<int32_t>(static_cast<uint32_t>(nextIdentifier_) + 1u);
    if (nextIdentifier_ < 0) ZEL_EXCEPTION_ERR(L"TCP connections overflow");
}

}  // namespace ZelSource
