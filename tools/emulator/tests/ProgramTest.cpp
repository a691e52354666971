// The SkyPlateFrameEmulator program as tests and scripts use it: its command line, its control socket
// and standard input, with the host's device link talking to the frame it emulates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/device/ZelHIDServer.h"
#include "ZelSource/platform/hid.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EmulatorControl.h"
#include "tests/support/Files.h"
#include "tools/emulator/tests/DeviceTestSupport.h"

namespace skyplate::emulator {
namespace {

using namespace testing;
using tests::Exists;

// Without SKYPLATE_INSTALL_DIR the program is looked for in the current directory.
std::string ProgramPath() {
    const char* folder = std::getenv("SKYPLATE_INSTALL_DIR");
    return std::string(folder ? folder : ".") + "/SkyPlateFrameEmulator";
}

// The program's words: its path first.
std::vector<std::string> Argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ProgramPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The exit status once the program has ended within timeoutMs; -1 when it still runs.
int ExitStatus(tests::ChildProcess& program, unsigned timeoutMs = 5000) { return program.Wait(timeoutMs).value_or(-1); }

// rfind starting at 0 can only match at the start, so this is a prefix test.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

TEST(Program, ControlSocketDrivesTheFrameThatTheHostTalksTo) {
    DeviceFolder folder;
    const std::string control = folder / "control";
    tests::ChildProcess program(Argv({"--dir", folder.Path(), "--control", control, "--frame", "preset=A21,name=panel",
                                      "--driver", "--driver-log", folder / "driver.log", "--quiet"}),
                                {}, folder / "out", folder / "err");
    // The control socket is made only after the frame and the driver, so once it exists both are
    // ready to be asked.
    ASSERT_TRUE(WaitUntil([&] { return Exists(control); }, 5000)) << "the control socket comes last";
    const auto ask = [&](const std::string& line) { return tests::EmulatorCommand(control, line); };
    EXPECT_EQ(ask("frames"), "ok 1 panel");
    EXPECT_TRUE(StartsWith(ask("status"), "ok name=panel plugged=1 connections=0 mode=1"));
    EXPECT_EQ(FindPaths(ZelSource::kHidProductDriver), std::vector<std::string>{folder / "driver"});

    ZelSource::ZelHIDServer server;
    // The frame's socket file is named after name=panel in the frame spec.
    ASSERT_TRUE(server.Open(folder / "panel"));
    ASSERT_TRUE(Ask(server, protocol::PACKET_IDEN_SWITCH_MODE, 1, {protocol::kFrameModeSoftware}));
    EXPECT_EQ(ask("count 21"), "ok 1");
    EXPECT_EQ(ask("sent 21"), "ok 1 21:03");
    // A finger is put with only a position; fingers reports it with size 10.
    EXPECT_EQ(ask("put 1 0.5 0.5"), "ok");
    EXPECT_EQ(ask("fingers"), "ok 1 1:0.5:0.5:10");
    EXPECT_EQ(ask("wait-scans 3 5"), "ok");
    EXPECT_EQ(ask("gesture tap 0.3 0.3"), "ok");
    EXPECT_EQ(ask("wait 5"), "ok");
    EXPECT_EQ(ask("lift all"), "ok");

    EXPECT_EQ(ask("unplug"), "ok");
    // The socket file is gone as soon as unplug answers, while the open server takes up to 8000 ms
    // to see it.
    EXPECT_FALSE(Exists(folder / "panel"));
    EXPECT_TRUE(WaitUntil([&] { return server.IsPulledOut(); }, 8000));
    EXPECT_EQ(ask("replug"), "ok");
    EXPECT_TRUE(Exists(folder / "panel"));

    // Each malformed or failing command is answered with a line starting "error ", and the program
    // keeps serving, as the driver reply below shows.
    for (const char* bad : {"", "put", "put 1 2 2", "move 5 0.5 0.5", "lift 9", "fault drop 0", "@5 status",
                            "set firmware=999", "glide 1 0.5 0.5 0", "mode x", "dance", "scenario /nonexistent"})
        EXPECT_TRUE(StartsWith(ask(bad), "error ")) << bad;
    EXPECT_EQ(ask("driver"), "ok lines=0 ignored=0");

    // The same channel from a shell script.
    tests::ChildProcess client(tests::ChildProcess::Piped{}, Argv({"--send", control, "fingers", "count 21"}), {},
                               folder / "err");
    EXPECT_EQ(ExitStatus(client), 0);
    EXPECT_EQ(client.ReadAll(), "ok 0\nok 1\n");
    tests::ChildProcess failing(Argv({"--send", control, "status", "dance"}), {}, folder / "out", folder / "err");
    // Exit status 3 when a command is answered with an error, as "dance" is, and 1 when the
    // control socket cannot be reached.
    EXPECT_EQ(ExitStatus(failing), 3);
    tests::ChildProcess unreachable(Argv({"--send", folder / "nothing", "status"}), {}, folder / "out", folder / "err");
    EXPECT_EQ(ExitStatus(unreachable), 1);

    EXPECT_EQ(ask("quit"), "ok bye");
    // After quit, the program exits with status 0 and removes its device sockets.
    EXPECT_EQ(ExitStatus(program), 0);
    EXPECT_FALSE(Exists(folder / "panel")) << "devices are pulled out at the end";
}

TEST(Program, StandardInputGetsOneReplyLinePerCommandAndItsEndStopsTheEmulator) {
    DeviceFolder folder;
    tests::ChildProcess program(tests::ChildProcess::Piped{},
                                Argv({"--dir", folder.Path(), "--stdin", "--quiet", "--frame", "preset=CAM55"}), {},
                                folder / "err");
    ASSERT_TRUE(program.Write("status\nnonsense\n@0 set contacts=3\n"));
    // Closing standard input ends the emulator once every line has been answered.
    program.CloseInput();
    EXPECT_EQ(ExitStatus(program), 0);
    const std::string replies = program.ReadAll();
    EXPECT_TRUE(StartsWith(replies, "ok name=frame0 plugged=1")) << replies;
    // The replies keep the commands' order, one line each: the error for "nonsense", then ok for
    // the set.
    EXPECT_NE(replies.find("\nerror unknown command \"nonsense\"\nok\n"), std::string::npos) << replies;
}

TEST(Program, BadCommandLinesEndWithAMessageAndAnExitCode) {
    DeviceFolder folder;
    // Status 2 for a malformed frame spec or command line, and 1 for a scenario or gesture that
    // cannot be used.
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        {{"--dir", folder.Path(), "--frame", "preset=Nope"}, 2},
        {{"--dir", folder.Path(), "--frame", "contacts=many"}, 2},
        {{"--dir", folder.Path(), "--frame",
          "mode=3,config=001A5A4B1001000000010AFFFFFF7F3C00000007000000070000000C0000000A000000410000"},
         2},
        {{"--dir", folder.Path(), "--frame", "name=a", "--frame", "name=a"}, 2},
        {{"--dir", folder.Path(), "--bogus"}, 2},
        {{"--dir"}, 2},
        {{"--dir", folder.Path(), "--scenario", folder / "missing.scn"}, 1},
        {{"--dir", folder.Path(), "--gesture", "spin 1"}, 1},
    };
    for (const auto& c : cases) {
        tests::ChildProcess program(Argv(c.first), {}, folder / "out", folder / "err");
        // The last argument of each case labels a failure.
        EXPECT_EQ(ExitStatus(program), c.second) << c.first.back();
    }
    tests::ChildProcess presets(Argv({"--list-presets"}), {}, folder / "out", folder / "err");
    EXPECT_EQ(ExitStatus(presets), 0);
    tests::ChildProcess help(Argv({"--help"}), {}, folder / "help", folder / "err");
    EXPECT_EQ(ExitStatus(help), 0);
    const std::string usage = tests::ReadFile(folder / "help");
    // The usage text has to cover control commands and frame options, not only the command line.
    for (const char* part : {"usage: SkyPlateFrameEmulator", "Control commands", "wait-scans", "cover="})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace skyplate::emulator
