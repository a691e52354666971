// What another local user can do to the XML touch stream of the running service: take its places with
// clients that never read. They get a few places; a new client is served beside them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tests/hostile/AsAnotherUser.h"
#include "tests/integration/ServiceFixture.h"
#include "tests/support/TouchStreams.h"

namespace skyplate::integration {
namespace {

using skyplate::tests::XmlStreamClient;

constexpr int kIdleClients = 40;

// The child's side: opens forty stream connections, says so ("held N"), then holds them without reading
// until it is killed.
TEST(StreamHostileChild, HoldsFortyIdleClients) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by StreamHostile.FortyIdleClients... only";
    std::vector<std::unique_ptr<XmlStreamClient>> idle;
    int connected = 0;
    for (int i = 0; i < kIdleClients; ++i) {
        idle.push_back(std::make_unique<XmlStreamClient>(4096));
        connected += idle.back()->Connected() ? 1 : 0;
    }
    std::printf("held %d\n", connected);
    std::fflush(stdout);
    pause();
}

using StreamHostile = ServiceWithFrames;

TEST_F(StreamHostile, FortyIdleClientsOfAnotherUserLeaveANewClientServed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the idle clients as another user (setpriv)";
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    const std::string out = install_.File("idle.out");
    skyplate::tests::ChildProcess idle(AsAnotherUser(65533, 65533, "StreamHostileChild.HoldsFortyIdleClients"),
                                       {{kChildVariable, "1"}}, out, install_.File("idle.err"));
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(out).find("held 40") != std::string::npos; }, 10000))
        << ReadFile(out) << ReadFile(install_.File("idle.err"));
    usleep(300 * 1000);  // the service has taken in what it takes of them

    XmlStreamClient fresh;
    ASSERT_TRUE(fresh.Connected());
    EXPECT_TRUE(fresh.Poll(2000)) << "the new client was closed: the idle ones hold every place\n" << service_->Log();
    EXPECT_GT(fresh.Packets(), 0u);
    EXPECT_NE(service_->Log().find("XML stream client refused: user 65533 holds 4 places already"), std::string::npos);
}

}  // namespace
}  // namespace skyplate::integration
