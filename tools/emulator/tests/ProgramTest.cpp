// The SkyPlateFrameEmulator program as tests and scripts use it: its command line, its control socket
// and standard input, with the host's device link talking to the frame it emulates.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "SkyPlateService/device/ZelHIDServer.h"
#include "SkyPlateService/device/protocol/PacketIdentifiers.h"
#include "ZelSource/platform/hid.h"
#include "tools/emulator/tests/DeviceTestSupport.h"

namespace skyplate::emulator {
namespace {

using namespace testing;

std::string ProgramPath() {
    const char* folder = std::getenv("SKYPLATE_INSTALL_DIR");
    return std::string(folder ? folder : ".") + "/SkyPlateFrameEmulator";
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The program in a child process, optionally with its standard input and output on pipes.
class Program {
public:
    explicit Program(const std::vector<std::string>& args, bool pipes = false) {
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if (pipes && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)) return;
        pid_ = fork();
        if (pid_ == 0) {
            if (pipes) {
                dup2(in[0], STDIN_FILENO);
                dup2(out[1], STDOUT_FILENO);
            }
            std::vector<char*> argv{const_cast<char*>("SkyPlateFrameEmulator")};
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(ProgramPath().c_str(), argv.data());
            _exit(127);
        }
        if (pipes) {
            close(in[0]);
            close(out[1]);
            input_ = in[1];
            output_ = out[0];
        }
    }
    ~Program() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) close(input_);
        if (output_ >= 0) close(output_);
    }
    // The exit status once the program has ended within timeoutMs; -1 when it still runs.
    int ExitStatus(unsigned timeoutMs = 5000) {
        WaitUntil([&] {
            int status;
            if (status_ < 0 && waitpid(pid_, &status, WNOHANG) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            return status_ >= 0;
        }, timeoutMs);
        return status_;
    }
    void Write(const std::string& text) { ASSERT_EQ(write(input_, text.data(), text.size()), ssize_t(text.size())); }
    void CloseInput() {
        close(input_);
        input_ = -1;
    }
    std::string ReadAll() {
        std::string text;
        char buffer[512];
        ssize_t n;
        while ((n = read(output_, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
        return text;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// A connection to the control socket: one command, one reply line.
class Control {
public:
    explicit Control(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Control() { close(fd_); }
    bool Connected() const { return connected_; }
    std::string operator()(const std::string& line) {
        const std::string text = line + "\n";
        if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size())) return "<send failed>";
        std::string reply;
        char c;
        while (recv(fd_, &c, 1, 0) == 1 && c != '\n') reply += c;
        return reply;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

TEST(Program, ControlSocketDrivesTheFrameThatTheHostTalksTo) {
    DeviceFolder folder;
    const std::string control = folder / "control";
    Program program({"--dir", folder.Path(), "--control", control, "--frame", "preset=A21,name=panel", "--driver",
                     "--driver-log", folder / "driver.log", "--quiet"});
    ASSERT_TRUE(WaitUntil([&] { return Exists(control); }, 5000)) << "the control socket comes last";
    Control ask(control);
    ASSERT_TRUE(ask.Connected());
    EXPECT_EQ(ask("frames"), "ok 1 panel");
    EXPECT_TRUE(StartsWith(ask("status"), "ok name=panel plugged=1 connections=0 mode=1"));
    EXPECT_EQ(FindPaths(ZelSource::kHidProductDriver), std::vector<std::string>{folder / "driver"});

    ZelSource::ZelHIDServer server;
    ASSERT_TRUE(server.Open(folder / "panel"));
    ASSERT_TRUE(Ask(server, protocol::PACKET_IDEN_SWITCH_MODE, 1, {protocol::kFrameModeSoftware}));
    EXPECT_EQ(ask("count 21"), "ok 1");
    EXPECT_EQ(ask("sent 21"), "ok 1 21:03");
    EXPECT_EQ(ask("put 1 0.5 0.5"), "ok");
    EXPECT_EQ(ask("fingers"), "ok 1 1:0.5:0.5:10");
    EXPECT_EQ(ask("wait-scans 3 5"), "ok");
    EXPECT_EQ(ask("gesture tap 0.3 0.3"), "ok");
    EXPECT_EQ(ask("wait 5"), "ok");
    EXPECT_EQ(ask("lift all"), "ok");

    EXPECT_EQ(ask("unplug"), "ok");
    EXPECT_FALSE(Exists(folder / "panel"));
    EXPECT_TRUE(WaitUntil([&] { return server.IsPulledOut(); }, 8000));
    EXPECT_EQ(ask("replug"), "ok");
    EXPECT_TRUE(Exists(folder / "panel"));

    for (const char* bad : {"", "put", "put 1 2 2", "move 5 0.5 0.5", "lift 9", "fault drop 0", "@5 status",
                            "set firmware=999", "glide 1 0.5 0.5 0", "mode x", "dance", "scenario /nonexistent"})
        EXPECT_TRUE(StartsWith(ask(bad), "error ")) << bad;
    EXPECT_EQ(ask("driver"), "ok lines=0 ignored=0");

    // The same channel from a shell script.
    Program client({"--send", control, "fingers", "count 21"}, true);
    EXPECT_EQ(client.ExitStatus(), 0);
    EXPECT_EQ(client.ReadAll(), "ok 0\nok 1\n");
    Program failing({"--send", control, "status", "dance"}, true);
    EXPECT_EQ(failing.ExitStatus(), 3);
    Program unreachable({"--send", folder / "nothing", "status"});
    EXPECT_EQ(unreachable.ExitStatus(), 1);

    EXPECT_EQ(ask("quit"), "ok bye");
    EXPECT_EQ(program.ExitStatus(), 0);
    EXPECT_FALSE(Exists(folder / "panel")) << "devices are pulled out at the end";
}

TEST(Program, StandardInputGetsOneReplyLinePerCommandAndItsEndStopsTheEmulator) {
    DeviceFolder folder;
    Program program({"--dir", folder.Path(), "--stdin", "--quiet", "--frame", "preset=CAM55"}, true);
    program.Write("status\nnonsense\n@0 set contacts=3\n");
    program.CloseInput();
    EXPECT_EQ(program.ExitStatus(), 0);
    const std::string replies = program.ReadAll();
    EXPECT_TRUE(StartsWith(replies, "ok name=frame0 plugged=1")) << replies;
    EXPECT_NE(replies.find("\nerror unknown command \"nonsense\"\nok\n"), std::string::npos) << replies;
}

TEST(Program, BadCommandLinesEndWithAMessageAndAnExitCode) {
    DeviceFolder folder;
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{"--dir", folder.Path(), "--frame", "preset=Nope"}, 2},
        {{"--dir", folder.Path(), "--frame", "contacts=many"}, 2},
        {{"--dir", folder.Path(), "--frame", "name=a", "--frame", "name=a"}, 2},
        {{"--dir", folder.Path(), "--bogus"}, 2},
        {{"--dir"}, 2},
        {{"--dir", folder.Path(), "--scenario", folder / "missing.scn"}, 1},
        {{"--dir", folder.Path(), "--gesture", "spin 1"}, 1},
    };
    for (const auto& c : cases) {
        Program program(c.first);
        EXPECT_EQ(program.ExitStatus(), c.second) << c.first.back();
    }
    Program presets({"--list-presets"});
    EXPECT_EQ(presets.ExitStatus(), 0);
}

}  // namespace
}  // namespace skyplate::emulator
