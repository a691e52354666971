// Who may use the RPC channel: the decision over the facts about the peer's user, and the account
// database's answer to "is this user in that group".
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SkyPlateService/rpc/RpcAccess.h"

namespace skyplate::service::rpc {
namespace {

constexpr uint32_t kServiceUid = 108;
constexpr uint32_t kMember = 1001;
constexpr uint32_t kSessionUser = 1002;
constexpr uint32_t kOther = 1003;

TEST(RpcAccess, RootTheServicesUserMembersAndTheSessionsUserAreServedEveryoneElseRefused) {
    int sessionLookups = 0, groupLookups = 0;
    RpcPeerFacts facts;  // the session source is a fake: logind's answer
    facts.serviceUid = kServiceUid;
    facts.inGroup = [&groupLookups](uint32_t uid) {
        ++groupLookups;
        return uid == kMember;
    };
    facts.sessionUser = [&sessionLookups]() -> std::optional<uint32_t> {
        ++sessionLookups;
        return kSessionUser;
    };
    struct Case {
        const char* name;
        std::optional<uint32_t> uid;
        RpcPeerAccess access;
        int sessionLookups;
        int groupLookups;  // the account look-ups (maybe over the network) only when nothing cheaper decided
    };
    const Case cases[] = {
        {"root", 0u, RpcPeerAccess::ROOT, 0, 0},
        {"the service's own user", kServiceUid, RpcPeerAccess::SERVICE_USER, 0, 0},
        {"the active session's user", kSessionUser, RpcPeerAccess::SESSION_USER, 1, 0},
        {"a member of the group", kMember, RpcPeerAccess::GROUP_MEMBER, 1, 1},
        {"another user", kOther, RpcPeerAccess::REFUSED, 1, 1},
        {"no user found for the connection", std::nullopt, RpcPeerAccess::UNKNOWN_PEER, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sessionLookups = groupLookups = 0;
        const RpcPeerAccess access = DecideRpcPeerAccess(c.uid, facts);
        EXPECT_EQ(access, c.access);
        EXPECT_EQ(IsAllowed(access), c.access != RpcPeerAccess::REFUSED && c.access != RpcPeerAccess::UNKNOWN_PEER);
        EXPECT_EQ(sessionLookups, c.sessionLookups);
        EXPECT_EQ(groupLookups, c.groupLookups);
    }

    facts.sessionUser = [] { return std::optional<uint32_t>{}; };  // nobody at the seat, or logind absent
    EXPECT_EQ(DecideRpcPeerAccess(kSessionUser, facts), RpcPeerAccess::REFUSED);
}

// The account database of this machine: a user's primary group counts, another group does not, and a
// group that does not exist has no members.
TEST(RpcAccess, GroupMembershipComesFromTheAccountDatabase) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody on this machine";
    const uid_t nobodyUid = nobody->pw_uid;
    const group* primary = getgrgid(nobody->pw_gid);
    if (!primary) GTEST_SKIP() << "nobody's primary group has no name here";
    const std::string primaryName = primary->gr_name;

    EXPECT_TRUE(SystemPeerFacts(primaryName).inGroup(nobodyUid));
    EXPECT_TRUE(SystemPeerFacts("root").inGroup(0));
    if (primaryName != "root") {
        EXPECT_FALSE(SystemPeerFacts("root").inGroup(nobodyUid));
    }
    EXPECT_FALSE(SystemPeerFacts("skyplate-no-such-group").inGroup(0));
    EXPECT_FALSE(SystemPeerFacts(primaryName).inGroup(4000000000u)) << "a user that does not exist";
}

// A user asked about again within kRememberMs costs no look-up; later, or another user, does.
TEST(RpcAccess, MembershipIsLookedUpOnceAWhilePerUser) {
    int lookups = 0;
    uint32_t nowMs = 1000;
    MembershipMemory memory(
        [&](uint32_t uid) {
            ++lookups;
            return uid == kMember;
        },
        [&] { return nowMs; });
    struct Step {
        uint32_t advanceMs;
        uint32_t uid;
        bool member;
        int lookups;  // in all, after the step
    };
    const Step steps[] = {
        {0, kMember, true, 1}, {MembershipMemory::kRememberMs - 1, kMember, true, 1},
        {0, kOther, false, 2}, {1, kMember, true, 3},
        {0, kOther, false, 3},
    };
    for (const Step& step : steps) {
        nowMs += step.advanceMs;
        EXPECT_EQ(memory.InGroup(step.uid), step.member) << "user " << step.uid << " at " << nowMs;
        EXPECT_EQ(lookups, step.lookups) << "user " << step.uid << " at " << nowMs;
    }
}

TEST(RpcAccess, AnEmptyGroupSettingMeansTheDefaultGroup) {
    SetRpcAccessGroup("wheel");
    EXPECT_EQ(RpcAccessGroup(), "wheel");
    SetRpcAccessGroup("");
    EXPECT_EQ(RpcAccessGroup(), kDefaultRpcGroup);
}

}  // namespace
}  // namespace skyplate::service::rpc
