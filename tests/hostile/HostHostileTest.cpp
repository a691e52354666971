// What a client or a frame can do to the service's hold on its frames: a client that takes a frame out of
// software mode over RPC (touch comes back by itself), frames that are rejected, hung or mute beside a
// good one (the good one's replug is armed within a second), and the stop in every state a run can be in
// (always within a second).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "Protocol/PacketIdentifiers.h"
#include "Protocol/RpcMessage.h"
#include "tests/integration/ServiceFixture.h"

namespace skyplate::integration {
namespace {

using namespace skyplate::protocol;

// The RPC server key of emulated frame n: the sum of its identifier bytes 5A 4B 10 01 00 00 00 n+1.
uint32_t FrameKey(int n) { return 0x5A + 0x4B + 0x10 + 0x01 + static_cast<uint32_t>(n + 1); }

// A loopback TCP connection to the port, or -1; with a receive buffer of that size when not 0.
int ConnectTo(int port, int receiveBufferBytes = 0) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receiveBufferBytes > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One whole RPC request message for the frame with that key.
std::vector<uint8_t> RpcRequestMessage(uint32_t serverKey, uint32_t command, uint32_t expected) {
    uint8_t payload[kRpcRequestHeaderLength] = {};
    RpcRequestHeader header;
    header.serverKey = serverKey;
    header.command = command;
    header.expectedLength = expected;
    WriteRpcRequestHeader(header, payload);
    std::vector<uint8_t> message(kRpcMaxMessage);
    message.resize(static_cast<size_t>(
        SerializeRpcMessage(kRpcChannelName, RPC_KIND_REQUEST, payload, sizeof payload, message.data())));
    return message;
}

class HostHostile : public ServiceWithFrames {
protected:
    void TearDown() override {
        ServiceWithFrames::TearDown();
        for (int fd : sockets_) close(fd);
    }

    // The frame has been woken, the last request before its session is armed, this many times.
    long Wakes(int frame) { return emulator_->RequestCount(frame, PACKET_IDEN_WAKE); }
    bool WaitArmed(int frame, long wakes, unsigned timeoutMs) {
        return WaitUntil([&] { return Wakes(frame) > wakes; }, timeoutMs, 5);
    }
    long Scans(int frame) { return std::atol(emulator_->StatusField(frame, "scans").c_str()); }

    std::vector<int> sockets_;  // held until the test ends
};

// ---- A client takes the frame out of software mode ----

struct ForcedChange {
    const char* name;
    uint32_t command;
    std::vector<uint8_t> payload;
    const char* statusKey;  // the emulator's status field that shows the change ...
    const char* changed;    // ... with this value
};

class ForcedModeChange : public HostHostile, public ::testing::WithParamInterface<ForcedChange> {};

TEST_P(ForcedModeChange, TouchComesBackWithinThreeSecondsWithOneLogLine) {
    const ForcedChange& change = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(1, 200));
    Emulate("put 1 0.4 0.6");
    XmlStreamClient stream;
    ASSERT_TRUE(stream.PollUntil([](const TouchFrame& f) { return f.touches.size() == 1; }, 5000));

    const Clock::time_point forced = Clock::now();
    ASSERT_TRUE(rpc_->Request(FrameIdentifier(0), change.command, change.payload, 1)) << service_->DescribeEnd();
    // The emulated frame really stops: no scan until the host sets software mode again.
    EXPECT_EQ(emulator_->StatusField(0, change.statusKey), change.changed);
    const long scans = Scans(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Scans(0), scans) << "the frame went on scanning";

    stream.ForgetFrames();
    ASSERT_TRUE(stream.PollUntil([](const TouchFrame& f) { return f.touches.empty(); }, 3000)) << "the touch stayed";
    stream.ForgetFrames();  // the frames read before the touch went
    ASSERT_TRUE(stream.PollUntil([](const TouchFrame& f) { return f.touches.size() == 1; }, 5000))
        << service_->DescribeEnd();
    const double backAfterMs = MillisecondsSince(forced);
    std::printf("%s: touch back %.0f ms after the client's request\n", change.name, backAfterMs);
    EXPECT_LT(backAfterMs, 3000.0);
    EXPECT_EQ(emulator_->StatusField(0, "mode"), "3");
    EXPECT_EQ(emulator_->StatusField(0, "sleeping"), "0");
    EXPECT_EQ(CountLinesWith(service_->Log(), "No scan for 2000 ms, setting software mode again"), 1u)
        << service_->Log();
}

INSTANTIATE_TEST_SUITE_P(Changes, ForcedModeChange,
                         ::testing::Values(ForcedChange{"HardwareMode", PACKET_IDEN_SWITCH_MODE, {1}, "mode", "1"},
                                           ForcedChange{"Sleep", PACKET_IDEN_SLEEP, {}, "sleeping", "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- One frame cannot hold another back ----

TEST_F(HostHostile, AGoodFramesReplugIsArmedWithinOneSecondBesideRejectedHungAndMuteFrames) {
    // Found in this order, the misbehaving frames first: firmware 1.9 (rejected, 10 s reboot delay), one
    // that sends nothing, one that answers nothing; then the good one.
    ASSERT_NO_FATAL_FAILURE(StartEmulator({"firmware=19", "preset=E65-7", "preset=E65-7", "preset=D19"}));
    Emulate("@1 hang on");
    Emulate("@2 mute on");
    ASSERT_NO_FATAL_FAILURE(StartService());
    ASSERT_TRUE(WaitArmed(3, 0, 5000)) << service_->DescribeEnd();
    ASSERT_TRUE(WaitUntil(
        [&] { return CountLinesWith(service_->Log(), "Only support version(s) which above 2.0") > 0; }, 5000));

    for (int replug = 0; replug < 3; ++replug) {
        SCOPED_TRACE("replug " + std::to_string(replug));
        Emulate("@3 unplug");
        ASSERT_TRUE(WaitForFrames({FrameIdentifier(0)}, 5000)) << service_->DescribeEnd();
        const long wakes = Wakes(3);
        Emulate("@3 replug");
        const Clock::time_point plugged = Clock::now();
        ASSERT_TRUE(WaitArmed(3, wakes, 10000)) << service_->DescribeEnd();
        const double armedAfterMs = MillisecondsSince(plugged);
        std::printf("replug %d: armed %.0f ms after it was plugged in\n", replug, armedAfterMs);
        EXPECT_LT(armedAfterMs, 1000.0);
    }
    EXPECT_EQ(Sorted(rpc_->Frames()), (Strings{FrameIdentifier(0), FrameIdentifier(3)}))
        << "the hung and the mute frame never answered, so they are not listed";
}

// ---- The stop ----

class StopTime;
struct StopState {
    const char* name;
    void (StopTime::*setUp)();  // brings the running service into the state
};

class StopTime : public HostHostile, public ::testing::WithParamInterface<StopState> {
public:
    void LeaveArmed() {}
    // A frame that has been silent for longer than the scan watch allows: its recovery's request waits.
    void HangFrameBeingRecovered() {
        Emulate("@1 hang on");
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    }
    // A frame plugged in that answers nothing: the service is still waiting for its identity.
    void BindMuteFrame() {
        Emulate("@1 mute on");
        Emulate("@1 unplug");
        ASSERT_TRUE(WaitForFrames({FrameIdentifier(0)}, 5000));
        Emulate("@1 replug");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
    // Requests for a hung frame, each on a connection of its own, that the service is still working on.
    void PendRequests() {
        Emulate("@1 hang on");
        const std::vector<uint8_t> request = RpcRequestMessage(FrameKey(1), PACKET_IDEN_GET_INFO, 18);
        for (int n = 0; n < 20; ++n) {
            const int fd = ConnectTo(kRpcPort);
            ASSERT_GE(fd, 0);
            sockets_.push_back(fd);
            ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Touch stream clients with the smallest receive buffer that never read: the service's sends to them
    // find full buffers.
    void StallStreamClients() {
        Emulate("put 1 0.3 0.3");
        Emulate("@1 put 2 0.6 0.6");
        for (int n = 0; n < 20; ++n) {
            const int fd = ConnectTo(kXmlStreamPort, 1);
            ASSERT_GE(fd, 0);
            sockets_.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    }
    // A TUIO client that never reads its socket.
    void StallTuioClient() {
        Emulate("put 1 0.3 0.3");
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockets_.push_back(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kTuioPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    void HoldRpcConnections() {
        for (int n = 0; n < 300; ++n) {
            const int fd = ConnectTo(kRpcPort);
            if (fd >= 0) sockets_.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
};

TEST_P(StopTime, TheServiceStopsWithinOneSecond) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7", "preset=D19"}));
    ASSERT_TRUE(WaitArmed(0, 0, 5000) && WaitArmed(1, 0, 5000)) << service_->DescribeEnd();
    ASSERT_NO_FATAL_FAILURE((this->*GetParam().setUp)());
    ASSERT_TRUE(service_->Program().Running()) << service_->DescribeEnd();

    const Clock::time_point signalled = Clock::now();
    ASSERT_NO_FATAL_FAILURE(StopService());
    const double stopMs = MillisecondsSince(signalled);
    std::printf("%s: stopped %.0f ms after SIGTERM\n", GetParam().name, stopMs);
    EXPECT_LT(stopMs, 1000.0) << service_->Log();
}

INSTANTIATE_TEST_SUITE_P(States, StopTime,
                         ::testing::Values(StopState{"Armed", &StopTime::LeaveArmed},
                                           StopState{"HungFrameBeingRecovered", &StopTime::HangFrameBeingRecovered},
                                           StopState{"MuteFrameBinding", &StopTime::BindMuteFrame},
                                           StopState{"PendingRpcRequests", &StopTime::PendRequests},
                                           StopState{"StreamClientsThatDoNotRead", &StopTime::StallStreamClients},
                                           StopState{"TuioClientThatDoesNotRead", &StopTime::StallTuioClient},
                                           StopState{"HeldRpcConnections", &StopTime::HoldRpcConnections}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace skyplate::integration
