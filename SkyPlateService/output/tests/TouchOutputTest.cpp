// The output set-up and dispatch on ephemeral loopback ports: the frame sequence number, the listen
// address setting, set-up errors.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "SkyPlateService/output/TouchOutput.h"
#include "ZelSource/network/tests/NetTestSupport.h"
#include "osc/OscReceivedElements.h"

namespace skyplate::service {
namespace {

// The fseq value of the next bundle that reaches the sink; -1 when none came.
int NextFrameSequence(ZelSource::nettest::DatagramSink& sink) {
    const std::string datagram = sink.Receive();
    if (datagram.empty()) return -1;
    osc::ReceivedBundle bundle(
        osc::ReceivedPacket(datagram.data(), static_cast<osc::osc_bundle_element_size_t>(datagram.size())));
    auto element = bundle.ElementsBegin();
    for (uint32_t i = 1; i < bundle.ElementCount(); ++i) ++element;
    osc::ReceivedMessage last(*element);
    auto arg = last.ArgumentsBegin();
    if (std::string((arg++)->AsString()) != "fseq") return -1;
    return arg->AsInt32();
}

OutputEndpoints LocalEndpoints(int udpPort) {
    OutputEndpoints endpoints;
    endpoints.udpPort = udpPort;
    endpoints.tcpPort = 0;
    return endpoints;
}

TEST(TouchOutputTest, SetUpSwitchesBothOutputsOnAndStartsTheStream) {
    ZelSource::nettest::DatagramSink sink;
    TouchOutput output;
    output.SetUp(LocalEndpoints(sink.Port()));
    EXPECT_TRUE(output.udpMode);
    EXPECT_TRUE(output.tcpMode);
    EXPECT_TRUE(output.started);
    EXPECT_EQ(output.frameSequence, 0);
    EXPECT_EQ(output.Server().ListenAddress(), "127.0.0.1");
}

TEST(TouchOutputTest, FrameSequenceAdvancesOnEveryDispatchAlsoWithUdpOff) {
    ZelSource::nettest::DatagramSink sink;
    TouchTable table;
    TouchOutput output;
    output.SetUp(LocalEndpoints(sink.Port()));
    output.DispatchLocked(table);
    EXPECT_EQ(NextFrameSequence(sink), 1);
    output.udpMode = false;
    for (int i = 0; i < 3; ++i) output.DispatchLocked(table);
    output.udpMode = true;
    output.DispatchLocked(table);
    EXPECT_EQ(NextFrameSequence(sink), 5);
}

TEST(TouchOutputTest, SenderErrorReachesTheCaller) {
    TouchOutput output;
    OutputEndpoints endpoints = LocalEndpoints(70000);
    EXPECT_THROW(output.SetUp(endpoints), std::runtime_error);
}

TEST(TouchOutputTest, ListenAddressSetting) {
    ZelSource::nettest::LogEverything();
    struct Case {
        const char* value;
        const char* address;
    };
    const Case cases[] = {
        {"", "127.0.0.1"},
        {"0.0.0.0", "0.0.0.0"},
        {"127.0.0.1", "127.0.0.1"},
        {"everywhere", "127.0.0.1"},
        {"0.0.0.0 ", "127.0.0.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(TouchStreamAddressFromSetting(c.value), c.address) << c.value;
    skyplate::tests::OutputCapture log;
    TouchStreamAddressFromSetting("everywhere");
    EXPECT_NE(log.Finish().find("Configuration:TouchStreamAddress: \"everywhere\" is no IPv4 address"),
              std::string::npos);
}

}  // namespace
}  // namespace skyplate::service
