#pragma once
// Who may use the RPC channel. Every request can command a frame (reset it, switch it out of software
// mode), so a request is served only for a local user who may configure frames: root, the service's own
// user, a member of the configured group ("skyplate" unless the configuration names another), or the user
// of the active session on seat0 as systemd-logind tells (the one the service starts the configuration
// program for; without logind nobody is trusted that way). Anyone else gets the channel's error answer, an
// empty response.
//
// The peer's user is the owner of the socket at the other end of this very connection, while that socket
// is established, as the kernel tells (TcpSocketTable.h): a client that has already closed its end, or
// one the kernel does not know, is refused.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "ZelSource/platform/TcpSocketTable.h"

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
// ones before it did not decide (the group costs account look-ups, which may leave the machine).
struct RpcPeerFacts {
    uint32_t serviceUid = 0;
    std::function<std::optional<uint32_t>()> sessionUser;
    std::function<bool(uint32_t uid)> inGroup;
};

RpcPeerAccess DecideRpcPeerAccess(std::optional<uint32_t> peerUid, const RpcPeerFacts& facts);

// A user's membership of the group as the account database answered it lately: a user who connects again
// and again costs one look-up (which may leave the machine) every kRememberMs, not one a connection. Any
// thread.
class MembershipMemory {
public:
    static constexpr uint32_t kRememberMs = 10000;
    static constexpr size_t kMostUsers = 1024;  // beyond this many, everything is forgotten at once
    using Lookup = std::function<bool(uint32_t uid)>;
    using Clock = std::function<uint32_t()>;  // a millisecond tick count

    MembershipMemory(Lookup lookup, Clock clock);
    bool InGroup(uint32_t uid);

private:
    struct Answer {
        bool member;
        uint32_t atMs;
    };
    const Lookup lookup_;
    const Clock clock_;
    std::mutex lock_;
    std::map<uint32_t, Answer> answers_;  // under lock_
};

// The facts from the system: the account database's groups of the user (its primary group included) and
// the user of the active session on seat0 from logind (ZelSource::ActiveSeatUser, as the calibration
// launcher asks).
RpcPeerFacts SystemPeerFacts(const std::string& group);
// Logs where the session's user comes from, once when the channel opens: "RPC access: the active session's
// user comes from logind", or "RPC access: logind is absent, only root and the group are served".
void LogRpcAccessSource();

// The group whose members may use the channel; an empty name means the default group. Read when a client
// connects, so it may be set before or after the server starts.
void SetRpcAccessGroup(const std::string& group);
std::string RpcAccessGroup();

// The peer of one connection: its user when it was found, and the decision.
struct RpcPeer {
    std::optional<uint32_t> uid;
    RpcPeerAccess access = RpcPeerAccess::UNKNOWN_PEER;
};

// The decision for the peer of a connection with these ends (the service's socket's view), with the
// configured group.
RpcPeer CheckRpcPeer(const ZelSource::TcpConnectionEnds& ends);
// One line for a refused request (Exception level, rate-limited: a refused client may send many).
void LogRefusedRpcRequest(const RpcPeer& peer);

}  // namespace skyplate::service::rpc
