// What local programs can do to the RPC channel of the running service: requests from a user who may
// not configure frames (refused, while a member of the configured group is served, whatever display the
// stranger claims and however quickly it closes), floods of connections that end at once, requests that a
// mute frame never answers (they hold back neither another frame nor a replug), connections far beyond
// the cap (refused at once while the configuration program is served), and the service's ports held by
// another process (one clear line naming it; the status says what is missing).
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Protocol/PacketIdentifiers.h"
#include "Protocol/RpcMessage.h"
#include "SkyPlateService/rpc/RpcServer.h"
#include "SkyPlateService/rpc/tests/RpcTestClient.h"
#include "tests/hostile/AsAnotherUser.h"
#include "tests/integration/ServiceFixture.h"

namespace skyplate::integration {
namespace {

namespace rpc = skyplate::service::rpc;
namespace protocol = skyplate::protocol;
using rpc::testing::Bytes;
using rpc::testing::Request;
using rpc::testing::RpcTestClient;

constexpr int kXmlStreamPort = 3000;

// The RPC server key of emulated frame n: the sum of its identifier bytes 5A 4B 10 01 00 00 00 n+1.
uint32_t FrameKey(int n) { return 0x5A + 0x4B + 0x10 + 0x01 + static_cast<uint32_t>(n + 1); }

// The child's side of the access test, run by the test below in this same program under another user:
// asks for the frame list and prints how many answer bytes came ("answer N", or "no answer"), then opens
// twenty more connections and prints how many of them the service closed at once ("closed N").
TEST(RpcHostileChild, AsksForTheFrameList) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by RpcHostile.ARequestFromAnotherUser... only";
    RpcTestClient client(protocol::kRpcPort);
    std::optional<Bytes> response = client.Exchange(Request(0, protocol::RPC_COMMAND_LIST_DEVICES, 0), 3000);
    if (response)
        std::printf("answer %zu\n", response->size());
    else
        std::printf("no answer\n");
    std::vector<std::unique_ptr<RpcTestClient>> more;
    for (int i = 0; i < 20; ++i) more.push_back(std::make_unique<RpcTestClient>(protocol::kRpcPort));
    usleep(500 * 1000);  // the service closes at once those it will not hold
    int closed = 0;
    for (const auto& connection : more) closed += connection->WaitClosedByServer(0) ? 1 : 0;
    std::printf("closed %d\n", closed);
}

// The quick-close race, as another user: twenty connections opened and closed at once, then ten clients
// that each send a mode switch for frame 0 and close at once, before the service has read it. Prints
// "sent N".
TEST(RpcHostileChild, SendsAndClosesAtOnce) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by RpcHostile.AClientThatSends... only";
    for (int i = 0; i < 20; ++i) RpcTestClient(protocol::kRpcPort).Close();
    int sent = 0;
    for (int i = 0; i < 10; ++i) {
        RpcTestClient client(protocol::kRpcPort);
        sent += client.Send(Request(FrameKey(0), protocol::PACKET_IDEN_SWITCH_MODE, 1, {1})) ? 1 : 0;
    }
    std::printf("sent %d\n", sent);
}

// A flood of connections that end at once, as another user. Prints "flooded N".
TEST(RpcHostileChild, ConnectsAndClosesTwoThousandTimes) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by RpcHostile.TwoThousand... only";
    int connected = 0;
    for (int i = 0; i < 2000; ++i) connected += RpcTestClient(protocol::kRpcPort).Connected() ? 1 : 0;
    std::printf("flooded %d\n", connected);
}

class RpcHostile : public ServiceWithFrames {
protected:
    // A listening socket on a loopback port, as another program would hold it; -1 when it cannot be had.
    int HoldPort(int port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int reuse = 1;  // as the service binds: connections of an earlier run may linger in TIME_WAIT
        if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
            if (fd >= 0) close(fd);
            return -1;
        }
        held_.push_back(fd);
        return fd;
    }
    void TearDown() override {
        ServiceWithFrames::TearDown();
        for (int fd : held_) close(fd);
    }

    RunResult RunChild(uid_t uid, gid_t gid, const std::string& test, const std::string& display = "") {
        return skyplate::tests::Run(AsAnotherUser(uid, gid, "RpcHostileChild." + test, display),
                                    {{kChildVariable, "1"}}, install_.Path(), 60000);
    }

    // How the child test above fares as this user: "answer N, closed M".
    std::string ChildAnswer(uid_t uid, gid_t gid, const std::string& display = "") {
        RunResult result = RunChild(uid, gid, "AsksForTheFrameList", display);
        std::vector<std::string> answer = LinesWith(result.out, "answer"), closed = LinesWith(result.out, "closed");
        if (answer.empty() || closed.empty()) return "child failed: " + result.out + result.err;
        return answer.front() + ", " + closed.front();
    }

    std::vector<int> held_;
};

// The group setting names the primary group of "nobody": nobody is a member, uid 65533 (no account) is
// not. The service runs as root, so the peer's user is the only thing that lets a request through. The
// stranger also holds at most eight connections (the one it asked on and seven more), so that it cannot
// take the places of those who configure frames.
TEST_F(RpcHostile, ARequestFromAnotherUserIsRefusedWhileAGroupMembersRequestIsServed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the clients as other users (setpriv)";
    const passwd* nobody = getpwnam("nobody");
    const group* nobodyGroup = nobody ? getgrgid(nobody->pw_gid) : nullptr;
    if (!nobodyGroup) GTEST_SKIP() << "no user nobody with a named primary group here";
    const uid_t member = nobody->pw_uid;
    const gid_t memberGroup = nobody->pw_gid;
    const std::string groupName = nobodyGroup->gr_name;
    WriteFile(install_.File("Data/Configuration.xml"),
              "<Configuration><Version>2.0.0.0</Version><RpcGroup>" + groupName + "</RpcGroup></Configuration>\n");
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));

    const size_t listLength = FrameIdentifier(0).size() + 2;  // the text, ':' and the closing zero byte
    struct Case {
        const char* who;
        uid_t uid;
        gid_t gid;
        const char* display;  // the child's DISPLAY: any user can claim to be at a display
        std::string answer;
    };
    const Case cases[] = {
        {"a member of the group", member, memberGroup, "", "answer " + std::to_string(listLength) + ", closed 0"},
        {"a user outside the group", 65533, 65533, "", "answer 0, closed 13"},
        {"a user outside the group with a faked display", 65533, 65533, "not-a-display", "answer 0, closed 13"},
        {"root", 0, 0, "", "answer " + std::to_string(listLength) + ", closed 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChildAnswer(c.uid, c.gid, c.display), c.answer) << c.who;
    const std::string log = service_->Log();
    EXPECT_EQ(CountLinesWith(log, "RPC request refused: user 65533 is not root, not in group \"" + groupName +
                                      "\" and not the user of the active session"),
              2u)
        << "one line for each refused client\n"
        << log;
    // Where the session's user comes from, said once at the start.
    EXPECT_EQ(CountLinesWith(log, "RPC access: the active session's user comes from logind") +
                  CountLinesWith(log, "RPC access: logind is absent, only root and the group are served"),
              1u)
        << log;
    EXPECT_EQ(rpc_->Frames(), FrameIdentifiers(1)) << "the configuration program's channel is served as before";
}

// The quick-close race: a client of another user that sends a mode switch and closes before the service
// has read it leaves a socket the kernel keeps as user 0 (FIN_WAIT). It must not pass for root: no switch
// reaches the frame, in ten tries after twenty quick connections.
TEST_F(RpcHostile, AClientThatSendsAndClosesAtOnceIsNotServedAsRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the client as another user (setpriv)";
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    const long switches = emulator_->RequestCount(0, protocol::PACKET_IDEN_SWITCH_MODE);
    RunResult result = RunChild(65533, 65533, "SendsAndClosesAtOnce");
    ASSERT_EQ(LinesWith(result.out, "sent"), Strings{"sent 10"}) << result.out << result.err;
    usleep(500 * 1000);  // what got through would reach the frame by now
    EXPECT_EQ(emulator_->RequestCount(0, protocol::PACKET_IDEN_SWITCH_MODE), switches) << service_->Log();
    EXPECT_EQ(rpc_->Frames(), FrameIdentifiers(1));
}

// 2 000 connections of another user opened and closed at once: root's requests meanwhile are answered
// as promptly as before (no look-up grows with the connections, none waits on the event loop). The
// figures are printed for the record; the bound is loose, a stall took tens of seconds.
TEST_F(RpcHostile, TwoThousandConnectAndCloseLeaveRootServedPromptly) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the flood as another user (setpriv)";
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    skyplate::tests::ChildProcess flood(
        AsAnotherUser(65533, 65533, "RpcHostileChild.ConnectsAndClosesTwoThousandTimes"), {{kChildVariable, "1"}},
        install_.File("flood.out"), install_.File("flood.err"));
    ASSERT_TRUE(flood.Started());
    std::vector<double> answerMs;
    bool allAnswered = true;
    while (flood.Running()) {
        const Clock::time_point start = Clock::now();
        RpcTestClient root(protocol::kRpcPort);
        allAnswered &= root.Exchange(Request(FrameKey(0), protocol::RPC_COMMAND_GET_MULTI_ACCESS, 1), 5000).has_value();
        answerMs.push_back(MillisecondsSince(start));
        usleep(5 * 1000);
    }
    EXPECT_EQ(flood.Wait(0), 0);
    EXPECT_EQ(LinesWith(ReadFile(install_.File("flood.out")), "flooded"), Strings{"flooded 2000"});
    ASSERT_FALSE(answerMs.empty());
    EXPECT_TRUE(allAnswered) << "a request of root went unanswered during the flood";
    std::sort(answerMs.begin(), answerMs.end());
    const double median = answerMs[answerMs.size() / 2], worst = answerMs.back();
    std::printf("root during the flood: %zu requests, median %.2f ms, worst %.2f ms\n", answerMs.size(), median, worst);
    EXPECT_LT(worst, 1000) << "root's request waited behind the flood";
}

// Twenty clients each wait for a request that frame 0 never answers (it is mute); meanwhile frame 1
// answers at once, and after a replug it takes requests again as fast as before frame 0 went mute.
TEST_F(RpcHostile, TwentyUnansweredRequestsHoldBackNeitherAnotherFrameNorAReplug) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7", "preset=D19"}));
    auto takesRequests = [this](int frame) {
        std::optional<std::vector<uint8_t>> on =
            rpc_->Request(FrameIdentifier(frame), protocol::RPC_COMMAND_GET_MULTI_ACCESS, {}, 1);
        return on && on->size() == 1 && (*on)[0] == 1;
    };
    ASSERT_TRUE(WaitUntil([&] { return takesRequests(0) && takesRequests(1); }, 20000, 20));
    // From the replug until the frame's session takes requests again.
    auto replugMs = [&] {
        Emulate("@1 unplug");
        EXPECT_TRUE(WaitForFrames({FrameIdentifier(0)}, 5000));
        const Clock::time_point start = Clock::now();
        Emulate("@1 replug");
        EXPECT_TRUE(WaitUntil([&] { return takesRequests(1); }, 20000, 20));
        return MillisecondsSince(start);
    };
    const double before = replugMs();

    Emulate("@0 mute on");
    const long asked = emulator_->RequestCount(0, protocol::PACKET_IDEN_GET_INFO);
    std::vector<std::unique_ptr<RpcTestClient>> waiting;
    for (int i = 0; i < 20; ++i) {
        waiting.push_back(std::make_unique<RpcTestClient>(protocol::kRpcPort));
        ASSERT_TRUE(waiting.back()->Send(Request(FrameKey(0), protocol::PACKET_IDEN_GET_INFO, 18)));
    }
    ASSERT_TRUE(WaitUntil([&] { return emulator_->RequestCount(0, protocol::PACKET_IDEN_GET_INFO) > asked; }, 3000));

    const Clock::time_point start = Clock::now();
    std::optional<std::vector<uint8_t>> info =
        rpc_->Request(FrameIdentifier(1), protocol::PACKET_IDEN_GET_INFO, {}, 18);
    const double otherFrameMs = MillisecondsSince(start);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size(), 18u);
    EXPECT_LT(otherFrameMs, 1000) << "the other frame's request waited";
    const double during = replugMs();
    EXPECT_LT(during, before + 1000) << "replug took " << during << " ms, " << before << " ms before";
    for (const auto& client : waiting) EXPECT_FALSE(client->Receive(0)) << "frame 0 answered while mute";
}

// 100 connections beyond the cap are closed as they come, with a few lines in the log, while the
// configuration program's connection is served; once the held ones go, new clients are served again.
TEST_F(RpcHostile, ConnectionsBeyondTheCapAreRefusedWhileARequestStillWorks) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    std::vector<std::unique_ptr<RpcTestClient>> held;  // the configuration program's connection is one more
    for (size_t i = 0; i + 1 < rpc::kRpcMaxConnections; ++i) {
        held.push_back(std::make_unique<RpcTestClient>(protocol::kRpcPort));
        ASSERT_TRUE(held.back()->Exchange(Request(FrameKey(0), protocol::RPC_COMMAND_GET_MULTI_ACCESS, 1))) << i;
    }
    std::vector<std::unique_ptr<RpcTestClient>> beyond;
    for (int i = 0; i < 100; ++i) {
        beyond.push_back(std::make_unique<RpcTestClient>(protocol::kRpcPort));
        ASSERT_TRUE(beyond.back()->Connected()) << "the kernel takes it; the service closes it";
    }
    for (const auto& client : beyond) EXPECT_TRUE(client->WaitClosedByServer(2000));
    EXPECT_EQ(rpc_->Frames(), FrameIdentifiers(1));
    const size_t refusalLines = CountLinesWith(service_->Log(), "RPC connection refused");
    EXPECT_GE(refusalLines, 1u);
    EXPECT_LE(refusalLines, 6u) << "100 refusals must not write 100 lines";

    held.clear();
    EXPECT_TRUE(WaitUntil(
        [] {
            RpcTestClient client(protocol::kRpcPort);
            return client.Exchange(Request(FrameKey(0), protocol::RPC_COMMAND_GET_MULTI_ACCESS, 1), 1000).has_value();
        },
        3000));
}

// The service with few descriptors (prlimit 64): held RPC connections take the rest, and accepts fail
// with EMFILE. That is logged a few times, not once per retry, the service does not spin on it, and once
// the connections go requests are served again and a replugged frame is taken back.
TEST_F(RpcHostile, DescriptorExhaustionIsLoggedWithoutSpinningAndEndsWithTheConnections) {
    constexpr int kDescriptors = 64;
    ASSERT_NO_FATAL_FAILURE(StartEmulator({"preset=E65-7"}));
    service_ = std::make_unique<ServiceProcess>(install_, Environment{},
                                                Strings{"prlimit", "--nofile=" + std::to_string(kDescriptors), "--"});
    ASSERT_TRUE(service_->WaitRunning()) << service_->DescribeEnd();
    rpc_ = std::make_unique<RpcChannel>();
    ASSERT_TRUE(WaitForFrames(FrameIdentifiers(1))) << service_->DescribeEnd();

    const int freeDescriptors = kDescriptors - ReadProcessUsage(service_->Pid()).openFiles;
    ASSERT_GT(freeDescriptors, 0);
    ASSERT_LT(static_cast<size_t>(freeDescriptors + 5), rpc::kRpcMaxConnections) << "the cap would come first";
    std::vector<std::unique_ptr<RpcTestClient>> held;
    for (int i = 0; i < freeDescriptors + 5; ++i) held.push_back(std::make_unique<RpcTestClient>(protocol::kRpcPort));
    ASSERT_TRUE(WaitUntil([&] { return service_->Log().find("RPC accept failed") != std::string::npos; }, 5000))
        << service_->DescribeEnd() << DescribeOpenFiles(service_->Pid());

    const double cpuBefore = ReadProcessUsage(service_->Pid()).cpuSeconds;
    usleep(2000 * 1000);  // 40 retries of the accept
    EXPECT_LT(ReadProcessUsage(service_->Pid()).cpuSeconds - cpuBefore, 1.0) << "the accept loop spins";
    EXPECT_LE(CountLinesWith(service_->Log(), "RPC accept failed"), 6u) << service_->Log();

    held.clear();
    ASSERT_TRUE(WaitUntil([&] { return rpc_->Frames() == FrameIdentifiers(1); }, 5000));
    Emulate("@0 unplug");
    ASSERT_TRUE(WaitForFrames({}, 5000));
    Emulate("@0 replug");
    EXPECT_TRUE(WaitForFrames(FrameIdentifiers(1), 10000)) << service_->DescribeEnd();
}

// A port of the service held by another process: one line names the port and this process. The XML
// stream's port leaves the service running without the stream, as its status says; the RPC port ends
// the start-up with the exit code that makes the service manager try again.
TEST_F(RpcHostile, APortHeldByAnotherProcessIsLoggedWithItsHolder) {
    std::string name = ReadFile("/proc/self/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    const std::string holder = "process " + std::to_string(getpid()) + " (" + name + ")";

    ASSERT_GE(HoldPort(kXmlStreamPort), 0);
    ASSERT_NO_FATAL_FAILURE(StartEmulator({"preset=E65-7"}));
    service_ = std::make_unique<ServiceProcess>(install_);
    const std::string running = "RUNNING, without XML touch stream (TCP port 3000 held by " + holder + ")";
    EXPECT_EQ(service_->StatusesUntil(running, 15000), (Strings{"START_PENDING", running})) << service_->DescribeEnd();
    std::string log = service_->Log();
    EXPECT_EQ(CountLinesWith(log, "XML touch stream off: TCP port 3000 held by " + holder), 1u) << log;
    ServiceWithFrames::StopService();
    stopped_ = true;

    close(held_.back());
    held_.pop_back();
    ASSERT_GE(HoldPort(protocol::kRpcPort), 0);
    service_ = std::make_unique<ServiceProcess>(install_);
    std::optional<int> exit = service_->Program().Wait(15000);
    ASSERT_TRUE(exit) << service_->DescribeEnd();
    EXPECT_NE(*exit, 0) << "the service manager must start it again";
    log = service_->Log();
    EXPECT_EQ(CountLinesWith(log, "RPC channel off: TCP port 28875 held by " + holder), 1u) << log;
}

}  // namespace
}  // namespace skyplate::integration
