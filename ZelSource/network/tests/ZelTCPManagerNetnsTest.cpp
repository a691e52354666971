// ZelTCPManager where a name must be looked up: only inside a network namespace of its own, so that no
// lookup leaves the machine.
#include <string>

#include <gtest/gtest.h>

#include "ZelSource/network/ZelTCPManager.h"
#include "ZelSource/network/tests/NetTestSupport.h"

namespace ZelSource {
namespace {

TEST(ZelTCPManagerNetnsTest, ConnectToAnUnresolvableHostFailsAndLeavesNoSocket) {
    if (!skyplate::tests::InPrivateNetworkNamespace()) GTEST_SKIP() << "needs a network namespace with loopback only";
    testing::LogEverything();
    ZelTCPManager manager;
    skyplate::tests::OutputCapture log;
    EXPECT_FALSE(manager.Connect("no-such-host.invalid", 3000, true));
    EXPECT_NE(log.Finish().find("Exception - Connect(no-such-host.invalid, 3000) failed with last error"),
              std::string::npos);
    EXPECT_FALSE(manager.HasSocket());
    EXPECT_FALSE(manager.IsConnected());
}

}  // namespace
}  // namespace ZelSource
