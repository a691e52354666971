// The endpoint's two keys: off unless a port is set, 127.0.0.1 unless a valid address is set.
#include <gtest/gtest.h>

#include "SkyPlateService/metrics/MetricsEndpoint.h"

namespace skyplate::service::metrics {
namespace {

TEST(MetricsSettings, OffByDefaultAndBadValuesFallBackToTheSafeOnes) {
    const struct {
        const char* port;
        const char* address;
        int wantedPort;
        const char* wantedAddress;
    } cases[] = {
        {"", "", 0, "127.0.0.1"},
        {"9464", "", 9464, "127.0.0.1"},
        {"9464", "0.0.0.0", 9464, "0.0.0.0"},
        {"9464", "192.168.1.20", 9464, "192.168.1.20"},
        {"65536", "", 0, "127.0.0.1"},
        {"-1", "", 0, "127.0.0.1"},
        {"94x", "", 0, "127.0.0.1"},
        {"9464", "example.org", 9464, "127.0.0.1"},
        {"9464", "127.0.0.1:80", 9464, "127.0.0.1"},
    };
    // The streamed text names the input whose parse differed from the expected value.
    for (const auto& c : cases) {
        const MetricsSettings settings = MetricsSettingsFrom(c.port, c.address);
        EXPECT_EQ(settings.port, c.wantedPort) << c.port;
        EXPECT_EQ(settings.address, c.wantedAddress) << c.address;
    }
    // Port 0 returns before any socket is bound, so this start opens nothing and needs no stop.
    EXPECT_TRUE(StartMetricsEndpoint(MetricsSettingsFrom("", ""))) << "off is no failure";
}

}  // namespace
}  // namespace skyplate::service::metrics
