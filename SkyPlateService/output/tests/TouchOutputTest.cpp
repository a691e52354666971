// The output set-up and dispatch on ephemeral loopback ports: the frame sequence number, the listen
// address setting, set-up errors.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "SkyPlateService/output/TouchOutput.h"
#include "ZelSource/network/tests/NetTestSupport.h"
#include "osc/OscReceivedElements.h"

namespace skyplate::service {
namespace {

// A datagram socket on an ephemeral loopback port, in the place of a TUIO client.
class TuioSink {
public:
    TuioSink() : socket_(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t size = sizeof local;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size);
        port_ = ntohs(local.sin_port);
        const timeval wait{5, 0};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~TuioSink() { close(socket_); }
    int Port() const { return port_; }
    // The fseq value of the next bundle; -1 when none came.
    int NextFrameSequence() {
        char buffer[65536];
        const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
        if (n <= 0) return -1;
        osc::ReceivedBundle bundle(osc::ReceivedPacket(buffer, static_cast<osc::osc_bundle_element_size_t>(n)));
        osc::ReceivedMessage last(*bundle.ElementsBegin());
        for (auto element = bundle.ElementsBegin(); element != bundle.ElementsEnd(); ++element)
            last = osc::ReceivedMessage(*element);
        auto arg = last.ArgumentsBegin();
        if (std::string((arg++)->AsString()) != "fseq") return -1;
        return arg->AsInt32();
    }

private:
    int socket_;
    int port_ = 0;
};

OutputEndpoints LocalEndpoints(int udpPort) {
    OutputEndpoints endpoints;
    endpoints.udpPort = udpPort;
    endpoints.tcpPort = 0;
    return endpoints;
}

TEST(TouchOutputTest, SetUpSwitchesBothOutputsOnAndStartsTheStream) {
    TuioSink sink;
    TouchOutput output;
    output.SetUp(LocalEndpoints(sink.Port()));
    EXPECT_TRUE(output.udpMode);
    EXPECT_TRUE(output.tcpMode);
    EXPECT_TRUE(output.started);
    EXPECT_EQ(output.frameSequence, 0);
    EXPECT_EQ(output.Server().ListenAddress(), "127.0.0.1");
}

TEST(TouchOutputTest, FrameSequenceAdvancesOnEveryDispatchAlsoWithUdpOff) {
    TuioSink sink;
    TouchTable table;
    TouchOutput output;
    output.SetUp(LocalEndpoints(sink.Port()));
    output.DispatchLocked(table);
    EXPECT_EQ(sink.NextFrameSequence(), 1);
    output.udpMode = false;
    for (int i = 0; i < 3; ++i) output.DispatchLocked(table);
    output.udpMode = true;
    output.DispatchLocked(table);
    EXPECT_EQ(sink.NextFrameSequence(), 5);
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
    ZelSource::nettest::StderrCapture log;
    TouchStreamAddressFromSetting("everywhere");
    EXPECT_NE(log.Finish().find("Configuration:TouchStreamAddress: \"everywhere\" is no IPv4 address"),
              std::string::npos);
}

}  // namespace
}  // namespace skyplate::service
