#include "SkyPlateService/rpc/RpcAccess.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "SkyPlateService/metrics/ServiceCounters.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelLogLimit.h"
#include "ZelSource/platform/TcpSocketTable.h"
#include "ZelSource/platform/user_session.h"

namespace skyplate::service::rpc {

namespace {

struct AccessSettings {
    std::mutex lock;
    std::string group = kDefaultRpcGroup;
};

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
    if (getpwuid_r(uid, &user, userBuffer.data(), userBuffer.size(), &userFound) != 0 || !userFound) return false;
    std::vector<char> groupBuffer(LookupBufferSize(_SC_GETGR_R_SIZE_MAX));
    group entry{};
    group* groupFound = nullptr;
    if (getgrnam_r(groupName.c_str(), &entry, groupBuffer.data(), groupBuffer.size(), &groupFound) != 0 || !groupFound)
        return false;
    if (user.pw_gid == entry.gr_gid) return true;
    int count = 32;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));  // count now tells how many there are
        if (getgrouplist(user.pw_name, user.pw_gid, groups.data(), &count) < 0) return false;
    }
    groups.resize(static_cast<size_t>(count));
    for (gid_t member : groups)
        if (member == entry.gr_gid) return true;
    return false;
}

}  // namespace

RpcPeerAccess DecideRpcPeerAccess(std::optional<uint32_t> peerUid, const RpcPeerFacts& facts) {
    if (!peerUid) return RpcPeerAccess::UNKNOWN_PEER;
    if (*peerUid == 0) return RpcPeerAccess::ROOT;
    if (*peerUid == facts.serviceUid) return RpcPeerAccess::SERVICE_USER;
    if (facts.inGroup && facts.inGroup(*peerUid)) return RpcPeerAccess::GROUP_MEMBER;
    if (facts.sessionUser) {
        std::optional<uint32_t> sessionUid = facts.sessionUser();
        if (sessionUid && *sessionUid == *peerUid) return RpcPeerAccess::SESSION_USER;
    }
    return RpcPeerAccess::REFUSED;
}

RpcPeerFacts SystemPeerFacts(const std::string& group) {
    RpcPeerFacts facts;
    facts.serviceUid = static_cast<uint32_t>(geteuid());
    facts.inGroup = [group](uint32_t uid) { return UserInGroup(uid, group); };
    facts.sessionUser = []() -> std::optional<uint32_t> {
        std::optional<ZelSource::UserSessionProcess> session = ZelSource::FindUserSessionProcess();
        if (!session) return std::nullopt;
        return session->uid;
    };
    return facts;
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

RpcPeer CheckRpcPeer(int socket) {
    RpcPeer peer;
    peer.uid = ZelSource::LocalPeerUidOfSocket(socket);
    peer.access = DecideRpcPeerAccess(peer.uid, SystemPeerFacts(RpcAccessGroup()));
    return peer;
}

void LogRefusedRpcRequest(const RpcPeer& peer) {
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
