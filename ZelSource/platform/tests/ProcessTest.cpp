// Running programs, stopping them by name and asking the service manager, against real child processes.
// Processes to stop are copies of sleep under a name no other program on the machine has.
#include "ZelSource/platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/support/Files.h"
#include "tests/support/ScopedEnvironment.h"

// posix_spawn needs an environment array; the copies of sleep get this process's own.
extern char** environ;

namespace ZelSource {
namespace {

using skyplate::tests::ReadFile;
using skyplate::tests::ScopedEnvironment;
using skyplate::tests::TempFolder;
using skyplate::tests::WriteScript;

TEST(SplitCommandLineTest, BlanksSeparateAndDoubleQuotesGroup) {
    using Words = std::vector<std::string>;
    EXPECT_EQ((Words{"Driver/x64/devcon.exe", "remove", "USB\\VID_7A1C&PID_1001"}),
              SplitCommandLine(L"Driver/x64/devcon.exe remove \"USB\\VID_7A1C&PID_1001\""));
    EXPECT_EQ((Words{"a", "b cd", ""}), SplitCommandLine(L"  a\t\"b c\"d \"\" "));
    // Characters beyond ASCII come out as their UTF-8 bytes.
    EXPECT_EQ((Words{"\xc3\xa9t\xc3\xa9"}), SplitCommandLine(L"\u00e9t\u00e9"));
    // Blanks alone give no words, which is why an empty command line cannot start anything.
    EXPECT_EQ(Words{}, SplitCommandLine(L"   "));
}

TEST(RunHiddenTest, ReturnsTheExitCodeAndZeroWhenTheProgramCannotStart) {
    EXPECT_EQ(7u, RunHidden(L"/bin/sh -c \"exit 7\""));
    // The shell kills itself with SIGKILL, so the code is 128 + 9 = 137.
    EXPECT_EQ(128u + SIGKILL, RunHidden(L"/bin/sh -c \"kill -9 $$\""));
    // Without ".exe" the path /no/such/program does not exist, so the result is 0.
    EXPECT_EQ(0u, RunHidden(L"/no/such/program.exe find"));
    EXPECT_EQ(0u, RunHidden(L""));
    // Preset to 99 so that the failed start is seen to leave exitCode untouched.
    uint32_t exitCode = 99;
    EXPECT_FALSE(RunHiddenAndWait(L"no-such-program-anywhere", exitCode));
    EXPECT_EQ(99u, exitCode);
}

TEST(RunHiddenTest, FindsAProgramNamedWithExeInTheCurrentDirectoryAndPassesWordsUnchanged) {
    TempFolder folder;
    // The script writes each of its arguments followed by "|" into args.txt in its current
    // directory, and exits 101 to show that it was the one that ran.
    WriteScript(folder.File("probe"), "printf '%s|' \"$@\" > args.txt; exit 101");
    std::string before = std::filesystem::current_path().string();
    // The script holds no "/" and lies in the current directory, so the lookup must fall back to
    // it; the directory is restored before any check can end the test.
    ASSERT_EQ(0, chdir(folder.Path().c_str()));
    uint32_t exitCode = RunHidden(L"probe.exe update Driver/x64/ZorvaDAvaza.rules HID\\ZorvaDAvaza \"a b\"");
    std::string args = ReadFile(folder.File("args.txt"));
    ASSERT_EQ(0, chdir(before.c_str()));
    EXPECT_EQ(101u, exitCode);
    EXPECT_EQ("update|Driver/x64/ZorvaDAvaza.rules|HID\\ZorvaDAvaza|a b|", args);
}

TEST(RunHiddenTest, ChildGetsNoExtraDescriptorAndNoBlockedSignal) {
    // A fixed number, 50, lets the child test for /proc/$$/fd/50; no close-on-exec, so only
    // RunHidden can keep it from the child.
    int fd = open("/dev/null", O_RDONLY);  // without close-on-exec
    ASSERT_GE(fd, 0);
    ASSERT_EQ(50, dup2(fd, 50));
    sigset_t term, previous;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    // A child that inherited this mask would live through kill -TERM and exit 3 instead of ending
    // by the signal.
    pthread_sigmask(SIG_BLOCK, &term, &previous);

    // test -e fails with 1 when the descriptor is missing in the child.
    uint32_t descriptorSeen = RunHidden(L"/bin/sh -c \"test -e /proc/$$/fd/50\"");
    uint32_t afterTerm = RunHidden(L"/bin/sh -c \"kill -TERM $$; exit 3\"");

    // Mask and descriptors are restored before the checks, so a failure leaves this process as it
    // was.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(50);
    close(fd);
    EXPECT_EQ(1u, descriptorSeen) << "descriptor 50 reached the child";
    EXPECT_EQ(128u + SIGTERM, afterTerm) << "SIGTERM stayed blocked in the child";
}

class KillProcessByNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid in the name keeps it from matching any other program, including copies started
        // by other test runs.
        name_ = "ZelKillProbe" + std::to_string(getpid());
        program_ = folder_.File(name_);
        std::filesystem::copy_file("/bin/sleep", program_);
    }
    void TearDown() override {
        // Reaps every child, also those left unreaped by EndedBySigkill; kill on an ended child
        // does no harm.
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    pid_t Start() {
        char* argv[] = {const_cast<char*>(program_.c_str()), const_cast<char*>("60"), nullptr};
        pid_t pid = 0;
        // Sleeping 60 s keeps the child alive through the test unless it is killed.
        EXPECT_EQ(0, posix_spawn(&pid, program_.c_str(), nullptr, nullptr, argv, environ));
        children_.push_back(pid);
        return pid;
    }
    // Waits until the child has ended, leaving it unreaped (a zombie in /proc).
    static bool EndedBySigkill(pid_t pid) {
        siginfo_t info{};
        // WNOWAIT waits for the end but leaves the child unreaped, so it stays in /proc for the
        // later searches and TearDown can still reap it.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) return false;
        return info.si_code == CLD_KILLED && info.si_status == SIGKILL;
    }
    static bool IsRunning(pid_t pid) {
        siginfo_t info{};
        // With WNOHANG, si_pid stays 0 while the child has not ended.
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }
    // Lower case plus ".exe" exercises both the upper-case compare and the removal of the suffix.
    std::wstring LowerCaseNameWithExe() const {
        std::wstring wide(name_.begin(), name_.end());
        for (wchar_t& ch : wide) ch = static_cast<wchar_t>(towlower(static_cast<wint_t>(ch)));
        return wide + L".exe";
    }

    TempFolder folder_;
    std::string name_;
    std::string program_;
    std::vector<pid_t> children_;
};

TEST_F(KillProcessByNameTest, StopsOnlyTheFirstOfTwoByNameInAnyCaseThenFindsNone) {
    pid_t a = Start();
    pid_t b = Start();
    // The test takes the lower pid as the one that /proc lists first.
    pid_t first = std::min(a, b);
    pid_t second = std::max(a, b);

    EXPECT_EQ(KILL_PROCESS_DONE, KillProcessByName(LowerCaseNameWithExe()));
    EXPECT_TRUE(EndedBySigkill(first));
    EXPECT_TRUE(IsRunning(second));

    // The bare name in its own case matches too.
    EXPECT_EQ(KILL_PROCESS_DONE, KillProcessByName(std::wstring(name_.begin(), name_.end())));
    EXPECT_TRUE(EndedBySigkill(second));
    // Both are now exited but unreaped: they are no match any more.
    EXPECT_EQ(KILL_PROCESS_NOT_FOUND, KillProcessByName(LowerCaseNameWithExe()));
}

TEST_F(KillProcessByNameTest, MatchesTheProgramFileEvenAfterItWasRemoved) {
    pid_t pid = Start();
    std::filesystem::remove(program_);  // its /proc exe link now ends in " (deleted)"
    EXPECT_EQ(KILL_PROCESS_DONE, KillProcessByName(LowerCaseNameWithExe()));
    EXPECT_TRUE(EndedBySigkill(pid));
}

// 260 characters are still a valid name that is merely not found; 261 are refused.
TEST(KillProcessByNameNamesTest, NamesOutsideOneTo260CharactersAreRefused) {
    EXPECT_EQ(KILL_PROCESS_BAD_NAME, KillProcessByName(L""));
    EXPECT_EQ(KILL_PROCESS_BAD_NAME, KillProcessByName(std::wstring(261, L'x')));
    EXPECT_EQ(KILL_PROCESS_NOT_FOUND, KillProcessByName(std::wstring(260, L'x')));
}

TEST(EnableDebugPrivilegeTest, OnlyAProcessThatMaySignalOthersHasIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    EXPECT_EQ(1, EnableDebugPrivilege());
    pid_t child = fork();
    if (child == 0) {
        // An ordinary user without capabilities.
        _exit(setgid(65534) == 0 && setuid(65534) == 0 ? EnableDebugPrivilege() + 10 : 2);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_EQ(10, WEXITSTATUS(status));
}

TEST(StartServiceByManagerTest, AsksSystemctlToStartTheUnitWithoutWaiting) {
    TempFolder folder;
    // The fake systemctl, first on PATH, records its arguments and exits with FAKE_SYSTEMCTL_RC.
    WriteScript(folder.File("systemctl"), "echo \"$@\" >> " + folder.File("calls.txt") + "; exit $FAKE_SYSTEMCTL_RC");
    ScopedEnvironment path("PATH", folder.Path() + ":" + getenv("PATH"));
    {
        ScopedEnvironment rc("FAKE_SYSTEMCTL_RC", "0");
        EXPECT_TRUE(StartServiceByManager("SkyPlateService"));
    }
    {
        ScopedEnvironment rc("FAKE_SYSTEMCTL_RC", "5");
        EXPECT_FALSE(StartServiceByManager("SkyPlateService"));
    }
    // The failing call was made with the same arguments; only its status differs.
    EXPECT_EQ("start --no-block SkyPlateService.service\nstart --no-block SkyPlateService.service\n",
              ReadFile(folder.File("calls.txt")));

    // A PATH with no systemctl on it makes the start fail.
    ScopedEnvironment emptyPath("PATH", folder.File("nothing-here"));
    EXPECT_FALSE(StartServiceByManager("SkyPlateService"));
}

TEST(ZelNamedMutexTest, HeldInAFolderOnlyWeCanWriteAndRefusedWhereAnotherCouldPlantIt) {
    TempFolder folder;
    const std::string locks = folder.File("locks");
    ScopedEnvironment lockDir("SKYPLATE_LOCK_DIR", locks);
    {
        ZelNamedMutex mutex("Install");  // the folder is made when missing
        EXPECT_TRUE(mutex.IsOpen());
        // Both objects are open at once: nothing waits on the lock.
        ZelNamedMutex again("Install");  // a second holder opens the same one, nobody waits
        EXPECT_TRUE(again.IsOpen());
        EXPECT_TRUE(std::filesystem::is_regular_file(locks + "/Install.lock"));
    }
    ZelNamedMutex bad("no/slash/allowed");
    EXPECT_FALSE(bad.IsOpen());
    // A "/" in the name is refused with EINVAL.
    EXPECT_EQ(EINVAL, bad.Error());

    // A lock file planted as a link to somewhere else, and a folder anyone may write into.
    ASSERT_EQ(0, symlink(folder.File("elsewhere").c_str(), (locks + "/Planted.lock").c_str()));
    ZelNamedMutex planted("Planted");
    EXPECT_FALSE(planted.IsOpen());
    // ELOOP and the missing target below show that the open did not follow the planted link.
    EXPECT_EQ(ELOOP, planted.Error());
    EXPECT_FALSE(std::filesystem::exists(folder.File("elsewhere")));
    // Mode 01777 makes the folder writable by anyone, so even the name that opened before is
    // refused.
    ASSERT_EQ(0, chmod(locks.c_str(), 01777));
    ZelNamedMutex shared("Install");
    EXPECT_FALSE(shared.IsOpen());
    EXPECT_EQ(EPERM, shared.Error());
}

}  // namespace
}  // namespace ZelSource
