#pragma once
// Who may use the RPC channel. Every request can command a frame (reset it, switch it out of software
// mode), so a request is served only for a local user who may configure frames: root, the service's own
// user, a member of the configured group ("skyplate" unless the configuration names another), or the user
// of the active local graphical session (the one the service starts the configuration program for).
// Anyone else gets the channel's error answer, an empty response.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace skyplate::service::rpc {

constexpr const char* kRpcGroupKey = "Configuration:RpcGroup";
constexpr const char* kDefaultRpcGroup = "skyplate";

enum class RpcPeerAccess {
    ROOT,
    SERVICE_USER,
    GROUP_MEMBER,
    SESSION_USER,
    REFUSED,       // a user who is none of the above
    UNKNOWN_PEER,  // no user found for the connection: refused as well
};

inline bool IsAllowed(RpcPeerAccess access) {
    return access != RpcPeerAccess::REFUSED && access != RpcPeerAccess::UNKNOWN_PEER;
}

// What the decision asks about the peer's user, in the order it asks; each question is asked only when the
// ones before it did not decide (the session's user costs a walk through /proc).
struct RpcPeerFacts {
    uint32_t serviceUid = 0;
    std::function<bool(uint32_t uid)> inGroup;
    std::function<std::optional<uint32_t>()> sessionUser;
};

RpcPeerAccess DecideRpcPeerAccess(std::optional<uint32_t> peerUid, const RpcPeerFacts& facts);

// The facts from the system: the account database's groups of the user (its primary group included) and
// the user of the graphical session as the configuration program's launcher finds it.
RpcPeerFacts SystemPeerFacts(const std::string& group);

// The group whose members may use the channel; an empty name means the default group. Read when a client
// connects, so it may be set before or after the server starts.
void SetRpcAccessGroup(const std::string& group);
std::string RpcAccessGroup();

// The peer of one connection: its user when it was found, and the decision.
struct RpcPeer {
    std::optional<uint32_t> uid;
    RpcPeerAccess access = RpcPeerAccess::UNKNOWN_PEER;
};

// The decision for the peer of a connected loopback socket, with the configured group.
RpcPeer CheckRpcPeer(int socket);
// One line for a refused request (Exception level, rate-limited: a refused client may send many).
void LogRefusedRpcRequest(const RpcPeer& peer);

}  // namespace skyplate::service::rpc
