// The service program run as the service, from a temporary install folder, with this test acting as the
// service manager and the frame emulator's frames attached. Its ports are fixed (3000, 28875, UDP 3333):
// these tests run in a network namespace of their own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "Protocol/RpcMessage.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/ServiceRig.h"
#include "tests/support/TouchStreams.h"
#include "tests/support/Wait.h"
#include "ZelSource/platform/user_session.h"

namespace skyplate::service::host {
namespace {

using namespace skyplate::tests;

using Strings = std::vector<std::string>;

constexpr unsigned kStartMs = 15000;

int LoopbackSocket(int type, int port, bool listen) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    bool ok = listen ? bind(fd, raw, sizeof address) == 0 && (type != SOCK_STREAM || ::listen(fd, 1) == 0)
                     : connect(fd, raw, sizeof address) == 0;
    if (!ok) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string ReceiveSome(int fd, unsigned timeoutMs) {
    pollfd ready{fd, POLLIN, 0};
    if (fd < 0 || poll(&ready, 1, static_cast<int>(timeoutMs)) != 1) return {};
    char buffer[65536];
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

// Asks the RPC channel for its device list (command 1): the identifier texts, each followed by ':'.
std::string RpcDeviceList() {
    int fd = LoopbackSocket(SOCK_STREAM, protocol::kRpcPort, false);
    if (fd < 0) return "(no connection)";
    uint8_t payload[protocol::kRpcRequestHeaderLength] = {};
    protocol::RpcRequestHeader header;
    header.command = protocol::RPC_COMMAND_LIST_DEVICES;
    header.expectedLength = 128;
    protocol::WriteRpcRequestHeader(header, payload);
    uint8_t message[protocol::kRpcMaxMessage];
    int length = protocol::SerializeRpcMessage(protocol::kRpcChannelName, protocol::RPC_KIND_REQUEST, payload,
                                               sizeof payload, message);
    send(fd, message, static_cast<size_t>(length), MSG_NOSIGNAL);
    std::string answer = ReceiveSome(fd, 5000);
    close(fd);
    if (answer.size() <= static_cast<size_t>(protocol::kRpcHeaderLength)) return "(no answer)";
    answer = answer.substr(protocol::kRpcHeaderLength);
    return answer.substr(0, answer.find('\0'));
}

// The touch identifiers of the first XML stream packet with touches that arrives within timeoutMs.
std::set<int> StreamIdentifiers(XmlStreamClient& stream, unsigned timeoutMs) {
    std::set<int> identifiers;
    stream.ForgetFrames();
    stream.PollUntil(
        [&](const TouchFrame& frame) {
            for (const TouchPoint& touch : frame.touches) identifiers.insert(touch.id);
            return !identifiers.empty();
        },
        timeoutMs);
    return identifiers;
}

class ServiceRun : public ::testing::Test {
protected:
    // The service started, running reported; false when it did not come up.
    bool StartService(const std::map<std::string, std::string>& extraEnv = {}) {
        service_.emplace(install_, extraEnv);
        return service_->StatusesUntil("RUNNING", kStartMs) == Strings{"START_PENDING", "RUNNING"};
    }
    bool LogHas(const std::string& part, size_t count = 1) const {
        return LinesWith(service_->Log(), part).size() >= count;
    }
    bool WaitForLog(const std::string& part, size_t count = 1, unsigned timeoutMs = 10000) const {
        return WaitUntil([&] { return LogHas(part, count); }, timeoutMs);
    }
    // SIGTERM; the statuses that follow until stopped, and how long that took.
    Strings Stop(unsigned& milliseconds) {
        const Clock::time_point start = Clock::now();
        service_->Program().Signal(SIGTERM);
        Strings statuses = service_->StatusesUntil("STOPPED", 20000);
        milliseconds = MillisecondsSince(start);
        return statuses;
    }

    InstallCopy install_;
    std::optional<ServiceProcess> service_;
};

TEST_F(ServiceRun, ReportsItsStatesServesAFrameOverRpcAndStopsOnSigterm) {
    EmulatorProcess emulator(install_.DeviceFolder(), {}, install_.Path());
    ASSERT_TRUE(emulator.Ready());
    ASSERT_TRUE(StartService()) << service_->Log();
    ASSERT_TRUE(WaitUntil([] { return RpcDeviceList() == "5A4B100100000001:"; }, 10000)) << RpcDeviceList();

    unsigned milliseconds = 0;
    EXPECT_EQ(Stop(milliseconds), (Strings{"STOP_PENDING", "STOP_PENDING", "STOPPED"}));
    EXPECT_LT(milliseconds, 3000u);
    EXPECT_EQ(service_->Program().Wait(5000), 0);
    // The first start leaves a configuration file that the builder can set values in.
    EXPECT_NE(ReadFile(install_.File("Data/Configuration.xml")).find("<Configuration"), std::string::npos);
}

TEST_F(ServiceRun, NotificationsCarryReadinessStoppingAndWaitHints) {
    service_.emplace(install_);
    std::vector<std::string> datagrams;
    for (int i = 0; i < 2; ++i) datagrams.push_back(service_->Notifications().Receive(kStartMs).value_or(""));
    service_->Program().Signal(SIGTERM);
    for (int i = 0; i < 3; ++i) datagrams.push_back(service_->Notifications().Receive(20000).value_or(""));
    EXPECT_EQ(datagrams, (Strings{"STATUS=START_PENDING", "STATUS=RUNNING\nREADY=1",
                                  "STATUS=STOP_PENDING\nSTOPPING=1\nEXTEND_TIMEOUT_USEC=5000000",
                                  "STATUS=STOP_PENDING\nSTOPPING=1\nEXTEND_TIMEOUT_USEC=10000000", "STATUS=STOPPED"}));
}

TEST_F(ServiceRun, AStopCutsA10000MsRebootDelayShort) {
    // Firmware 1.0 is refused: the session asks for a restart in 10000 ms, which the loop sleeps.
    EmulatorProcess emulator(install_.DeviceFolder(), {"firmware=10"}, install_.Path());
    ASSERT_TRUE(emulator.Ready());
    ASSERT_TRUE(StartService()) << service_->Log();
    ASSERT_TRUE(WaitForLog("Only support version(s) which above 2.0")) << service_->Log();
    usleep(1200 * 1000);  // the next passes find the ended session and sleep its delay

    unsigned milliseconds = 0;
    EXPECT_EQ(Stop(milliseconds).back(), "STOPPED");
    EXPECT_LT(milliseconds, 3000u);
    EXPECT_EQ(service_->Program().Wait(5000), 0);
}

TEST_F(ServiceRun, WithoutTheCoreLibraryTheServiceStopsByItself) {
    InstallCopy withoutCore(false);
    ServiceProcess service(withoutCore);
    EXPECT_EQ(service.StatusesUntil("STOPPED", kStartMs),
              (Strings{"START_PENDING", "RUNNING", "STOP_PENDING", "STOPPED"}));
    EXPECT_EQ(service.Program().Wait(5000), 0);
    EXPECT_EQ(LinesWith(service.Log(), "Exception - Tessellor dll not found").size(), 1u) << service.Log();
}

TEST_F(ServiceRun, AFailedStartUpEndsAsAFailureWithoutEverRunning) {
    int taken = LoopbackSocket(SOCK_STREAM, protocol::kRpcPort, true);
    ASSERT_GE(taken, 0);
    ServiceProcess service(install_);
    std::optional<int> status = service.Program().Wait(15000);
    close(taken);
    EXPECT_EQ(status, 1) << "the service manager restarts a service that ended in failure";
    EXPECT_FALSE(service.Notifications().Receive(0).has_value()) << "nothing reported before the handler";
    EXPECT_EQ(LinesWith(service.Log(), "RPC server initialization failed and take a rest for retry").size(), 1u)
        << service.Log();
}

TEST_F(ServiceRun, ACrashWhileRunningStartsTheBuilderAndEndsTheProcessWithTheSignal) {
    ASSERT_TRUE(StartService()) << service_->Log();
    service_->Program().Signal(SIGSEGV);
    EXPECT_EQ(service_->Program().Wait(5000), 128 + SIGSEGV);
    EXPECT_EQ(LinesWith(service_->Log(), "Service : Exception - Program exited").size(), 1u) << service_->Log();
    EXPECT_EQ(LinesWith(service_->Log(), "Exception - Unknown exception,We will try to restart.").size(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return install_.Calls() == Strings{"builder /StartService 5000"}; }, 5000))
        << ReadFile(install_.File("calls.log"));
}

// Under systemd's watchdog (WATCHDOG_USEC) the running service keeps it alive every quarter interval while
// its loops run; a watchdog meant for another process (WATCHDOG_PID) is none of its business.
TEST_F(ServiceRun, KeepsTheServiceManagersWatchdogAliveWhileItsLoopsRun) {
    struct Case {
        const char* watchdogPid;
        bool keptAlive;
    };
    for (const Case& test : {Case{"", true}, Case{"1", false}}) {
        SCOPED_TRACE(test.watchdogPid);
        ServiceProcess service(install_, {{"WATCHDOG_USEC", "2000000"}, {"WATCHDOG_PID", test.watchdogPid}});
        size_t keepAlives = 0;
        const Clock::time_point start = Clock::now();
        while (MillisecondsSince(start) < 3000) {
            std::optional<std::string> datagram = service.Notifications().Receive(100);
            if (datagram && *datagram == "WATCHDOG=1") ++keepAlives;
        }
        service.Program().Signal(SIGTERM);
        EXPECT_EQ(service.Program().Wait(10000), 0) << service.Log();
        if (test.keptAlive) {
            EXPECT_GE(keepAlives, 4u) << "one every 500 ms for 3 s";
        } else {
            EXPECT_EQ(keepAlives, 0u);
        }
    }
}

TEST_F(ServiceRun, TouchesOfTwoFramesCarryTheirSlotsAndAFrameThatCameBackTakesTheFreeSlot) {
    EmulatorProcess emulator(install_.DeviceFolder(), {"name=frame0", "name=frame1"}, install_.Path());
    ASSERT_TRUE(emulator.Ready());
    ASSERT_TRUE(StartService()) << service_->Log();
    ASSERT_TRUE(WaitUntil([] { return RpcDeviceList() == "5A4B100100000001:5A4B100100000002:"; }, 10000));
    XmlStreamClient stream;
    int tuio = LoopbackSocket(SOCK_DGRAM, 3333, true);
    ASSERT_TRUE(stream.Connected());
    ASSERT_GE(tuio, 0);
    EXPECT_NE(ReceiveSome(tuio, 5000).find("/tuio/2Dcur"), std::string::npos);

    // Frame 1 holds slot 1: its touch identifiers are 48 and up.
    ASSERT_EQ(emulator.Command("@1 wait-scans 300"), "ok");
    ASSERT_EQ(emulator.Command("@1 put 1 0.5 0.5"), "ok");
    std::set<int> second = StreamIdentifiers(stream, 5000);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_GE(*second.begin(), 48);
    EXPECT_LT(*second.begin(), 96);
    ASSERT_EQ(emulator.Command("@1 lift all"), "ok");

    // Frame 0 leaves and comes back: a new context, in the slot it freed.
    ASSERT_EQ(emulator.Command("unplug"), "ok");
    ASSERT_TRUE(WaitUntil([] { return RpcDeviceList() == "5A4B100100000002:"; }, 10000));
    ASSERT_EQ(emulator.Command("replug"), "ok");
    ASSERT_TRUE(WaitUntil([] { return RpcDeviceList() == "5A4B100100000002:5A4B100100000001:"; }, 10000));
    ASSERT_EQ(emulator.Command("wait-scans 300"), "ok");
    ASSERT_EQ(emulator.Command("put 1 0.3 0.3"), "ok");
    stream.Poll(100);
    std::set<int> first = StreamIdentifiers(stream, 5000);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_LT(*first.begin(), 48);
    close(tuio);

    unsigned milliseconds = 0;
    EXPECT_EQ(Stop(milliseconds).back(), "STOPPED");
    EXPECT_EQ(service_->Program().Wait(5000), 0);
}

// A held corner reaches the launcher, which starts the program only in the session logind names as the
// seat's active one. Without logind nobody is trusted for it: a process of another user whose environment
// names a display (anyone can set DISPLAY) gets nothing started. Who is trusted when logind runs, and how the
// program is started as that user: LauncherTest.
TEST_F(ServiceRun, AHeldCornerStartsNothingForAProcessThatOnlyNamesADisplay) {
    if (ZelSource::LoginManagerRunning()) GTEST_SKIP() << "logind runs here: its seat decides";
    std::filesystem::create_directories(install_.File("out"));
    chmod(install_.File("out").c_str(), 0777);
    WriteScript(install_.File("SkyPlateConfig"),
                "echo \"uid=$(id -u) args=$* display=$DISPLAY\" >> " + install_.File("out/calibrate.txt"));
    const std::string sessions =
        "env DISPLAY=:9 sleep 60 & setpriv --reuid=4321 --regid=4321 --clear-groups env -i DISPLAY=:5 sleep 60 & "
        "until [ $(cat /proc/[0-9]*/comm | grep -c '^sleep$') -ge 2 ]; do sleep 0.05; done; exec \"$0\"";
    EmulatorProcess emulator(install_.DeviceFolder(), {}, install_.Path());
    ASSERT_TRUE(emulator.Ready());
    service_.emplace(install_, std::map<std::string, std::string>{},
                     Strings{"unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "/bin/sh", "-c", sessions});
    ASSERT_EQ(service_->StatusesUntil("RUNNING", kStartMs), (Strings{"START_PENDING", "RUNNING"})) << service_->Log();
    ASSERT_TRUE(WaitUntil([] { return RpcDeviceList() == "5A4B100100000001:"; }, 10000));
    ASSERT_EQ(emulator.Command("wait-scans 500"), "ok");  // background learning settles without the finger
    ASSERT_EQ(emulator.Command("gesture corner"), "ok");
    ASSERT_TRUE(WaitUntil([&] { return CountLinesWith(service_->Log(), "--calibrate") > 0; }, 20000))
        << service_->Log();
    EXPECT_FALSE(WaitUntil([&] { return !ReadFile(install_.File("out/calibrate.txt")).empty(); }, 2000))
        << ReadFile(install_.File("out/calibrate.txt"));
}

}  // namespace
}  // namespace skyplate::service::host
