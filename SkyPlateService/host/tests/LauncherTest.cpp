// The user-session launcher: which process stands for the user at the seat (logind's answer, never a
// process's environment), and how the configuration program is started as that user. The launcher runs in a
// PID namespace of its own (as root), so that it sees only the processes the case started and never the
// machine's.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ZelSource/platform/user_session.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ServiceRig.h"
#include "tests/support/Wait.h"

namespace skyplate::service::host {
namespace {

using namespace skyplate::tests;

// A folder with a copy of the launcher and a stand-in SkyPlateConfig that writes who ran it, with which
// arguments and session variables, into out/calibrate.txt.
class LauncherFolder {
public:
    explicit LauncherFolder(const std::string& subfolder) : folder_(scratch_.File(subfolder)) {
        std::filesystem::create_directories(folder_ + "/out");
        chmod(folder_.c_str(), 0755);
        chmod((folder_ + "/out").c_str(), 0777);
        std::filesystem::copy_file(SKYPLATE_LAUNCHER_PROBE, folder_ + "/LauncherProbe");
        WriteScript(
            folder_ + "/SkyPlateConfig",
            "echo \"uid=$(id -u) gid=$(id -g) groups=$(id -G) args=$*\" > \"$(dirname \"$0\")/out/calibrate.txt\"\n"
            "env | sort >> \"$(dirname \"$0\")/out/calibrate.txt\"");
    }

    // Runs the launcher in a PID namespace once the given background sleepers are asleep; the namespace
    // lives on for a second so that the started program can finish (its end would kill it).
    int Run(const std::string& processes, int sleepers) const {
        const std::string script = processes + "until [ $(cat /proc/[0-9]*/comm 2>/dev/null | grep -c '^sleep$') -ge " +
                                   std::to_string(sleepers) +
                                   " ]; do sleep 0.05; done; \"$0\"; rc=$?; sleep 1; exit $rc";
        ChildProcess run(
            {"unshare", "--pid", "--fork", "--mount-proc", "/bin/sh", "-c", script, folder_ + "/LauncherProbe"}, {},
            scratch_.File("run.out"), scratch_.File("run.err"));
        return run.Wait(20000).value_or(-1);
    }
    std::string Result() const { return ReadFile(folder_ + "/out/calibrate.txt"); }
    std::string Program() const { return folder_ + "/SkyPlateConfig"; }
    std::string Log() const { return ReadFile(scratch_.File("run.err")); }

private:
    TempFolder scratch_;
    std::string folder_;
};

// A background process of a user with a clean environment.
std::string AsUser(int uid, const std::string& groups, const std::string& environment) {
    return "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
           (groups.empty() ? " --clear-groups" : " --groups=" + groups) + " env -i " + environment + " sleep 30 & ";
}

// Who is at the seat comes from logind alone: without it, no process is trusted for a user's session,
// whatever display its environment names (any user can set DISPLAY), and nothing is started.
TEST(Launcher, WithoutLogindNoProcessWithADisplayIsTrusted) {
    if (ZelSource::LoginManagerRunning()) GTEST_SKIP() << "logind runs here: its seat decides";
    LauncherFolder folder("install");
    const std::string processes = "env DISPLAY=:9 sleep 30 & " +  // root
                                  AsUser(4321, "4400", "DISPLAY=not-a-display HOME=/home/u") +
                                  AsUser(4322, "", "WAYLAND_DISPLAY=wayland-1");
    EXPECT_EQ(folder.Run(processes, 3), 1) << folder.Log();
    EXPECT_EQ(folder.Result(), "");
}

TEST(Launcher, WithNobodyLoggedOnNothingIsStarted) {
    LauncherFolder folder("install");
    EXPECT_EQ(folder.Run(AsUser(4320, "", "HOME=/nowhere") + "env DISPLAY=:9 sleep 30 & ", 2), 1);
    EXPECT_EQ(folder.Result(), "");
}

// How the program is started once the session is known: as its user with its groups, with the session's
// variables only, its words as they are (a folder name with blanks, quotes and a command substitution: no
// shell ever reads it).
TEST(Launcher, TheProgramRunsAsTheSessionsUserWithItsVariablesOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to start a program as another user";
    LauncherFolder folder("in stall \"$(touch pwned)\"");
    ZelSource::UserSessionProcess session;
    session.uid = 4321;
    session.gid = 4321;
    session.groups = {4400, 4401};
    session.environment = {"DISPLAY=:5", "HOME=/home/u", "XAUTHORITY=/x"};
    ScopedEnvironment secret("SKYPLATE_LAUNCHER_SECRET", "1");  // the caller's own
    ASSERT_TRUE(ZelSource::StartProgramInUserSession(session, folder.Program(), {"--calibrate"}));
    ASSERT_TRUE(WaitUntil([&] { return folder.Result().find("XAUTHORITY") != std::string::npos; }, 5000));
    const std::string result = folder.Result();
    EXPECT_NE(result.find("uid=4321 gid=4321 groups=4321 4400 4401 args=--calibrate\n"), std::string::npos) << result;
    EXPECT_NE(result.find("DISPLAY=:5\n"), std::string::npos) << result;
    EXPECT_EQ(result.find("SKYPLATE_LAUNCHER_SECRET"), std::string::npos) << "none of the caller's variables pass";
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

}  // namespace
}  // namespace skyplate::service::host
