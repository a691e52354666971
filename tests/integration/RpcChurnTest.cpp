// Clients of the RPC channel that connect and vanish in every way a program can: closing at once,
// resetting the connection, leaving a request unread, sending garbage or half a message, or staying
// idle. Meanwhile the configuration program's client keeps asking, and every one of its requests is
// answered; afterwards the service holds no connection, thread or memory of the others.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

#include "Protocol/RpcMessage.h"
#include "tests/integration/LoadSupport.h"

namespace skyplate::integration {
namespace {

constexpr int kConnections = 400;
constexpr int kIdleClients = 20;
constexpr uint32_t kFrame0Key = 0x5A + 0x4B + 0x10 + 0x01 + 0x01;  // the sum of its identifier bytes

int ConnectToRpc() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(protocol::kRpcPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Closes with a reset instead of an orderly end.
void Reset(int fd) {
    linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(fd);
}

// A request that the service answers itself (command 5, the frame's multi-access switch). The clients
// here send none that goes on to the frame: such a request can lose its answer to the session's watchdog
// feed and then holds the channel for 2000 ms (see the disabled test in SettingsOverRpcTest), and a few
// hundred of them would turn this run into a measure of that fault.
std::vector<uint8_t> MultiAccessRequest() {
    uint8_t payload[protocol::kRpcRequestHeaderLength] = {};
    protocol::RpcRequestHeader header;
    header.serverKey = kFrame0Key;
    header.command = protocol::RPC_COMMAND_GET_MULTI_ACCESS;
    header.expectedLength = 1;
    protocol::WriteRpcRequestHeader(header, payload);
    std::vector<uint8_t> message(protocol::kRpcMaxMessage);
    message.resize(static_cast<size_t>(protocol::SerializeRpcMessage(
        protocol::kRpcChannelName, protocol::RPC_KIND_REQUEST, payload, sizeof payload, message.data())));
    return message;
}

// One client that comes and goes; kind picks how.
void ComeAndGo(int kind, std::mt19937& random) {
    const int fd = ConnectToRpc();
    if (fd < 0) return;
    const std::vector<uint8_t> request = MultiAccessRequest();
    switch (kind) {
        case 0:
            close(fd);
            return;
        case 1:
            Reset(fd);
            return;
        case 2:  // a whole request whose answer nobody reads
            send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            close(fd);
            return;
        case 3: {  // garbage of any length, up to more than one message holds
            std::vector<uint8_t> garbage(std::uniform_int_distribution<size_t>(1, 3000)(random));
            for (uint8_t& byte : garbage) byte = static_cast<uint8_t>(random());
            send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL);
            close(fd);
            return;
        }
        default:  // half a request, then a reset
            send(fd, request.data(), request.size() / 2, MSG_NOSIGNAL);
            Reset(fd);
            return;
    }
}

class RpcChurn : public ServiceWithFrames {};

TEST_F(RpcChurn, ClientsThatVanishLeaveTheConfigurationProgramServedAndNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(1, 100));
    const ProcessUsage before = ReadProcessUsage(service_->Pid());

    std::atomic<bool> churning{true};
    std::atomic<int> answered{0}, failed{0};
    // It asks for the frame list, which the service answers itself, for the reason given above.
    std::thread configurationProgram([&] {
        while (churning) {
            (rpc_->Frames() == FrameIdentifiers(1) ? answered : failed)++;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::vector<int> idle;
    for (int i = 0; i < kIdleClients; ++i) idle.push_back(ConnectToRpc());
    std::mt19937 random(28875);
    for (int i = 0; i < kConnections; ++i) ComeAndGo(i % 5, random);
    for (int fd : idle) close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    churning = false;
    configurationProgram.join();

    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(failed.load(), 0) << "of " << answered + failed << " requests of the configuration program";
    ASSERT_TRUE(service_->Program().Running()) << service_->DescribeEnd();
    ASSERT_TRUE(WaitUntil([&] { return ReadProcessUsage(service_->Pid()).openFiles <= before.openFiles; }, 5000))
        << "connections left open: " << ReadProcessUsage(service_->Pid()).openFiles - before.openFiles << "\n"
        << DescribeOpenFiles(service_->Pid());
    ExpectUsageBackTo(before, ReadProcessUsage(service_->Pid()), service_->Pid());
    EXPECT_EQ(rpc_->Frames(), FrameIdentifiers(1));
}

}  // namespace
}  // namespace skyplate::integration
