/*
 * Decides whether the user at the other end of a connection may use the RPC channel. CheckRpcPeer
 * asks the kernel for the peer's uid; DecideRpcPeerAccess then tries root, the service's effective
 * uid, the seat's session user and group membership, in that order. Membership answers are kept
 * per group in a shared MembershipMemory. The group name is a process-wide setting under its own
 * mutex, read again on each check.
 */
#include "SkyPlateService/rpc/RpcAccess.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "SkyPlateService/metrics/ServiceCounters.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelLogLimit.h"
#include "ZelSource/platform/TcpSocketTable.h"
#include "ZelSource/platform/clock.h"
#include "ZelSource/platform/user_session.h"

namespace skyplate::service::rpc {

namespace {

struct AccessSettings {
    std::mutex lock;
    std::string group = kDefaultRpcGroup;
};

// A function-local static, so SetRpcAccessGroup works before the server exists.
AccessSettings& Settings() {
    static AccessSettings settings;
    return settings;
}

// Buffer size for the reentrant account look-ups; the system's hint may be -1 (no limit known).
size_t LookupBufferSize(int name) {
    const long hint = sysconf(name);
    return hint > 0 ? static_cast<size_t>(hint) : 16384;
}

bool UserInGroup(uint32_t uid, const std::string& groupName) {
    std::vector<char> userBuffer(LookupBufferSize(_SC_GETPW_R_SIZE_MAX));
    passwd user{};
    passwd* userFound = nullptr;
    // A failed look-up or an unknown uid counts as not a member, so the peer is refused.
    if (getpwuid_r(uid, &user, userBuffer.data(), userBuffer.size(), &userFound) != 0 || !userFound) return false;
    std::vector<char> groupBuffer(LookupBufferSize(_SC_GETGR_R_SIZE_MAX));
    group entry{};
    group* groupFound = nullptr;
    if (getgrnam_r(groupName.c_str(), &entry, groupBuffer.data(), groupBuffer.size(), &groupFound) != 0 || !groupFound)
        return false;
    if (user.pw_gid == entry.gr_gid) return true;
    int count = 32;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // First tries room for 32 groups; on -1 a second call uses the size the first reported, and a
    // second failure counts as not a member.
    if (getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));  // count now tells how many there are
        if (getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) < 0) return false;
    }
    // Shrinks to the groups actually filled, e.g. 5 of 32, so the zeroed tail cannot match a group
    // with gid 0.
    groups.resize(static_cast<size_t>(count));
    for (gid_t member : groups)
        if (member == entry.gr_gid) return true;
    return false;
}

// The answers of the account database for the configured group; forgotten when the group changes.
struct GroupMemory {
    std::mutex lock;
    std::string group;
    std::shared_ptr<MembershipMemory> memory;
};

std::shared_ptr<MembershipMemory> MemoryFor(const std::string& group) {
    static GroupMemory remembered;
    std::lock_guard<std::mutex> guard(remembered.lock);
    // A new group name replaces the memory, so answers about the old group are never reused.
    if (!remembered.memory || remembered.group != group) {
        remembered.group = group;
        remembered.memory = std::make_shared<MembershipMemory>(
            [group](uint32_t uid) { return UserInGroup(uid, group); }, [] { return ZelSource::ZelTickCount(); });
    }
    return remembered.memory;
}

}  // namespace

MembershipMemory::MembershipMemory(Lookup lookup, Clock clock) : lookup_(std::move(lookup)), clock_(std::move(clock)) {}

bool MembershipMemory::InGroup(uint32_t uid) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto known = answers_.find(uid);
        // Unsigned subtraction keeps the age right across a tick-count wrap; an answer 10000 ms
        // old or older is looked up again.
        if (known != answers_.end() && clock_() - known->second.atMs < kRememberMs) return known->second.member;
    }
    const bool member = lookup_(uid);  // outside the lock: it may take a while
    std::lock_guard<std::mutex> guard(lock_);
    // At 1024 users the whole map is cleared, so the next look-ups all go to the account database.
    if (answers_.size() >= kMostUsers) answers_.clear();
    answers_[uid] = Answer{member, clock_()};
    return member;
}

RpcPeerAccess DecideRpcPeerAccess(std::optional<uint32_t> peerUid, const RpcPeerFacts& facts) {
    if (!peerUid) return RpcPeerAccess::UNKNOWN_PEER;
    // Root is allowed before anything else is asked, so it never costs a session or group look-up.
    if (*peerUid == 0) return RpcPeerAccess::ROOT;
    if (*peerUid == facts.serviceUid) return RpcPeerAccess::SERVICE_USER;
    if (facts.sessionUser) {
        std::optional<uint32_t> sessionUid = facts.sessionUser();
        if (sessionUid && *sessionUid == *peerUid) return RpcPeerAccess::SESSION_USER;
    }
    if (facts.inGroup && facts.inGroup(*peerUid)) return RpcPeerAccess::GROUP_MEMBER;
    return RpcPeerAccess::REFUSED;
}

RpcPeerFacts SystemPeerFacts(const std::string& group) {
    RpcPeerFacts facts;
    facts.serviceUid = static_cast<uint32_t>(geteuid());
    // The lambda shares ownership of the memory, so a group change during a check does not destroy
    // it mid-use.
    facts.inGroup = [memory = MemoryFor(group)](uint32_t uid) { return memory->InGroup(uid); };
    facts.sessionUser = [] { return ZelSource::ActiveSeatUser(); };
    return facts;
}

void LogRpcAccessSource() {
    if (ZelSource::LoginManagerRunning())
        ZEL_INFO(L"RPC access: the active session's user comes from logind");
    else
        ZEL_INFO(L"RPC access: logind is absent, only root and the group are served");
}

void SetRpcAccessGroup(const std::string& group) {
    AccessSettings& settings = Settings();
    std::lock_guard<std::mutex> guard(settings.lock);
    settings.group = group.empty() ? kDefaultRpcGroup : group;
}

std::string RpcAccessGroup() {
    AccessSettings& settings = Settings();
    std::lock_guard<std::mutex> guard(settings.lock);
    return settings.group;
}

RpcPeer CheckRpcPeer(const ZelSource::TcpConnectionEnds& ends) {
    RpcPeer peer;
    // Cleared first, so only an errno other than ENOENT is logged as a failed query.
    errno = 0;
    peer.uid = ZelSource::EstablishedPeerUid(ends);
    if (!peer.uid && errno != ENOENT) {
        // Not a stranger but a kernel that cannot tell: then nobody is served, which must be visible.
        static ZelSource::ZelLogLimit limit;
        ZEL_EXCEPTION_LIMITED(limit, L"RPC peer check: the kernel's socket diagnostics cannot be asked (%s)",
                              std::strerror(errno));
    }
    // The group is read on every check, so a later SetRpcAccessGroup applies to the next
    // connection.
    peer.access = DecideRpcPeerAccess(peer.uid, SystemPeerFacts(RpcAccessGroup()));
    return peer;
}

void LogRefusedRpcRequest(const RpcPeer& peer) {
    // Counted on every refusal, even when the limit holds the log line back.
    metrics::CountRpcRefusal();
    static ZelSource::ZelLogLimit limit;
    if (peer.uid)
        ZEL_EXCEPTION_LIMITED(limit,
                              L"RPC request refused: user %u is not root, not in group \"%s\" and not the user "
                              L"of the active session",
                              *peer.uid, RpcAccessGroup().c_str());
    else
        ZEL_EXCEPTION_LIMITED(limit, L"RPC request refused: no local user owns the connection");
}

}  // namespace skyplate::service::rpc
