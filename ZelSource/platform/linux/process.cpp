/*
 * Runs programs with posix_spawn and waits for their exit codes, finds and kills a process by its
 * executable name through /proc, and reports whether this process may signal other users'
 * processes. It starts services through systemctl and opens lock files for ZelNamedMutex. Names
 * written with a trailing ".exe" are accepted: the suffix is stripped before a program is searched
 * for or compared. Process search lists /proc in ascending PID order and acts on the first match
 * only.
 */
#include "ZelSource/platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "ZelSource/ZelText.h"
#include "ZelSource/platform/program.h"

extern char** environ;

namespace ZelSource {

namespace {
// Names longer than this, or empty names, give KILL_PROCESS_BAD_NAME before /proc is read.
constexpr size_t kLongestProcessName = 260;
constexpr int kCapKill = 5;  // bit of CAP_KILL in the capability sets

// The comparison is case-insensitive through ZelUpperCase, so "tool.Exe" matches too.
bool EndsWithExe(const std::wstring& name) {
    if (name.size() < 4) return false;
    std::wstring suffix = name.substr(name.size() - 4);
    ZelUpperCase(suffix);
    return suffix == L".EXE";
}

// "SkyPlateService.exe" names the Linux program "SkyPlateService".
std::wstring WithoutExeSuffix(const std::wstring& name) {
    return EndsWithExe(name) ? name.substr(0, name.size() - 4) : name;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    // stat follows links; the target must be a regular file that the caller may execute.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// As the designed program search: the running program's folder, then the current directory, then PATH.
std::string ResolveProgram(const std::string& name) {
    // A name with a slash is used as given, relative to the current directory when it does not
    // start with '/'.
    if (name.find('/') != std::string::npos) return name;
    std::string folder = ProgramFolder();
    // An empty ProgramFolder skips the program's own folder and goes straight to the current
    // directory.
    if (!folder.empty() && IsExecutableFile(folder + "/" + name)) return folder + "/" + name;
    if (IsExecutableFile("./" + name)) return "./" + name;
    return name;  // posix_spawnp searches PATH
}

// program is what gets executed; argv, including argv[0], reaches the child unchanged. Returns
// false only when the spawn or the wait fails, with errno set. Otherwise exitCode is the exit
// status, or 128 plus the signal number, so a child killed by SIGKILL (9) gives 137.
bool SpawnAndWait(const std::string& program, const std::vector<std::string>& argv, uint32_t& exitCode) {
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);

    // No descriptor but the standard three reaches the child, and it starts with no signal blocked or ignored
    // even when the caller (a service thread) has them so.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closes every descriptor from 3 upward in the child, whatever the caller has open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t all;
    sigfillset(&all);
    // SIGKILL and SIGSTOP are taken out because their handling cannot be changed.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags the mask and default sets above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // posix_spawnp searches PATH only when program has no slash. It returns an error number
    // instead of setting errno, hence the copy below.
    int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        errno = error;
        return false;
    }
    int status = 0;
    // Retried when a signal interrupts the wait; any other failure returns false with waitpid's
    // errno.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    if (WIFEXITED(status))
        exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    else
        exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
    return true;
}

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Exited processes that wait for their parent to reap them cannot be stopped and never match a name.
bool IsZombie(const std::string& procEntry) {
    // The stat line is "pid (comm) state ...". The state is two characters past the last ')',
    // since comm may itself hold ')'. In "12 (a) b) Z 1" that gives 'Z'; a line too short to reach
    // the state counts as no zombie.
    std::string stat = ReadFirstLine(procEntry + "/stat");
    size_t close = stat.rfind(')');  // the command name may hold blanks and parentheses
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    char state = stat[close + 2];
    return state == 'Z' || state == 'X';
}

std::string ProcessName(const std::string& procEntry) {
    char target[4096];
    // readlink does not add a NUL, so the returned length builds the string. When it fails, for
    // example on another user's process, the name comes from comm instead.
    ssize_t length = readlink((procEntry + "/exe").c_str(), target, sizeof(target) - 1);
    if (length > 0) {
        std::string path(target, static_cast<size_t>(length));
        const std::string deleted = " (deleted)";  // the program file was replaced or removed while running
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path is kept.
        return path.substr(path.rfind('/') + 1);
    }
    std::string comm = ReadFirstLine(procEntry + "/comm");
    return comm.empty() ? "Unknown" : comm;
}

// Only all-digit entries are processes. PIDs are appended to the caller's vector and sorted, so
// KillProcessByName checks the lowest PID first.
bool ListProcesses(std::vector<pid_t>& pids) {
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    while (dirent* entry = readdir(proc)) {
        std::string name = entry->d_name;
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            pids.push_back(static_cast<pid_t>(std::atol(name.c_str())));
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());
    return true;
}

// Whether the process runs in the unit's control group: a line of /proc/PID/cgroup ("0::/system.slice/
// SkyPlateService.service", or a v1 hierarchy's "1:name=systemd:/...") whose path ends in the unit.
bool RunsInUnit(const std::string& procEntry, const std::string& unitName) {
    std::ifstream groups(procEntry + "/cgroup");
    std::string line;
    const std::string wanted = "/" + unitName;
    while (std::getline(groups, line)) {
        // Finds the path after the second colon. In "0::/system.slice/x.service" the colons sit at
        // 1 and 2, giving "/system.slice/x.service". A line with fewer than two colons is skipped.
        size_t path = line.find(':', line.find(':') + 1);
        if (path == std::string::npos) continue;
        const std::string group = line.substr(path + 1);
        // The suffix must include the slash, so unit "a.service" does not match the group
        // "/b-a.service".
        if (group.size() >= wanted.size() && group.compare(group.size() - wanted.size(), wanted.size(), wanted) == 0)
            return true;
    }
    return false;
}

std::wstring UpperCaseName(const std::string& name) {
    std::wstring wide = ZelUtf8ToWide(name);
    ZelUpperCase(wide);
    return wide;
}

int Terminate(pid_t pid) {
    // SIGKILL cannot be caught, so a successful send ends the process; EPERM means it belongs to
    // someone this process may not signal.
    if (kill(pid, SIGKILL) == 0) return KILL_PROCESS_DONE;
    return errno == EPERM ? KILL_PROCESS_ACCESS_DENIED : KILL_PROCESS_TERMINATE_FAILED;
}

bool HasEffectiveCapability(int capability) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) != 0) continue;
        // CapEff is a hexadecimal bit mask: 0x20 has bit 5 set, so CAP_KILL is present. Without a
        // CapEff line the answer is false.
        unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        return (mask >> capability) & 1ull;
    }
    return false;
}
}  // namespace

// Quotes toggle quoting and are dropped; blanks and tabs split words only outside quotes;
// backslashes are ordinary characters. `run "a b" ""` gives "run", "a b" and an empty word,
// because a quote alone starts a word.
std::vector<std::string> SplitCommandLine(const std::wstring& commandLine) {
    std::vector<std::string> words;
    std::wstring word;
    bool inWord = false;
    bool quoted = false;
    for (wchar_t ch : commandLine) {
        if (ch == L'"') {
            quoted = !quoted;
            inWord = true;  // "" is an empty word
        } else if (!quoted && (ch == L' ' || ch == L'\t')) {
            if (inWord) words.push_back(ZelWideToUtf8(word));
            word.clear();
            inWord = false;
        } else {
            word.push_back(ch);
            inWord = true;
        }
    }
    if (inWord) words.push_back(ZelWideToUtf8(word));
    return words;
}

bool RunHiddenAndWait(const std::wstring& commandLine, uint32_t& exitCode) {
    std::vector<std::string> words = SplitCommandLine(commandLine);
    if (words.empty() || words[0].empty()) return false;
    // Only the first word loses ".exe". The child's argv[0] is this stripped name, while the
    // resolved path is what gets executed.
    words[0] = ZelWideToUtf8(WithoutExeSuffix(ZelUtf8ToWide(words[0])));
    return SpawnAndWait(ResolveProgram(words[0]), words, exitCode);
}

uint32_t RunHidden(const std::wstring& commandLine) {
    uint32_t exitCode = 0;
    // A program that fails to start also gives 0, the same as a program that exits with 0.
    return RunHiddenAndWait(commandLine, exitCode) ? exitCode : 0;
}

bool RunProgramAndWait(const std::vector<std::string>& argv, uint32_t& exitCode) {
    if (argv.empty() || argv[0].empty()) return false;
    // No search of the program's folder here: argv[0] is run as given or found on PATH by
    // posix_spawnp.
    return SpawnAndWait(argv[0], argv, exitCode);
}

int KillProcessByName(const std::wstring& executableName, const std::string& managedUnit) {
    if (executableName.empty() || executableName.size() > kLongestProcessName) return KILL_PROCESS_BAD_NAME;
    // Compared without ".exe" and in upper case, so "SkyPlateService.exe" looks for
    // "SKYPLATESERVICE" against the running program's file name.
    std::wstring wanted = WithoutExeSuffix(executableName);
    ZelUpperCase(wanted);
    // The result is not used, and nothing changes; the call only checks privileges.
    EnableDebugPrivilege();  // only tells here whether other users' processes can be reached
    std::vector<pid_t> pids;
    if (!ListProcesses(pids)) return KILL_PROCESS_ENUMERATION_FAILED;
    for (pid_t pid : pids) {
        std::string entry = "/proc/" + std::to_string(pid);
        if (IsZombie(entry)) continue;
        if (UpperCaseName(ProcessName(entry)) != wanted) continue;
        // A process inside the managed unit is left for its service manager, and the search goes
        // on to the next PID.
        if (!managedUnit.empty() && RunsInUnit(entry, managedUnit)) continue;
        // Only the first match, the lowest PID, is killed; its result is returned even when other
        // matches remain.
        return Terminate(pid);
    }
    return KILL_PROCESS_NOT_FOUND;
}

// 1 for root or for a process holding CAP_KILL in its effective set; the call changes no
// privileges.
int EnableDebugPrivilege() { return geteuid() == 0 || HasEffectiveCapability(kCapKill) ? 1 : 0; }

bool IsSystem64Bit() {
    // A 64-bit build settles it; a 32-bit build asks uname, where "x86_64" and "aarch64" both
    // contain "64".
    if (sizeof(void*) == 8) return true;
    utsname system{};
    return uname(&system) == 0 && std::string(system.machine).find("64") != std::string::npos;
}

bool StartServiceByManager(const std::string& serviceName) {
    uint32_t exitCode = 0;
    // --no-block makes systemctl queue the start job and return without waiting, so true means the
    // job was accepted, not that the service is running.
    return RunProgramAndWait({"systemctl", "start", "--no-block", serviceName + ".service"}, exitCode) && exitCode == 0;
}

namespace {
std::string LockFolder() {
    const char* folder = std::getenv("SKYPLATE_LOCK_DIR");
    // An empty value counts as unset, like the sysfs and dev roots.
    return folder && *folder ? folder : "/run/skyplate";
}

// Only root or we may own it, and nobody else may write into it or replace it.
bool IsOursAlone(const struct stat& info) {
    // The owner must be root or this process's effective user, and neither group nor others may
    // write.
    return (info.st_uid == 0 || info.st_uid == geteuid()) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The lock file, opened without following a link, in a folder that only we can write; -1 with errno.
int OpenLockFile(const std::string& folder, const std::string& fileName) {
    // An existing folder is fine here; its owner and mode are checked after it is opened.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return -1;
    // O_NOFOLLOW refuses a folder that is a symbolic link, and the checks below then apply to the
    // opened folder itself.
    int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0) return -1;
    struct stat info {};
    int fd = -1;
    if (fstat(directory, &info) != 0) {
        // errno from fstat
    } else if (!IsOursAlone(info)) {
        errno = EPERM;
    } else {
        // openat works relative to the folder already checked, so the folder cannot be swapped
        // between the check and the open. O_NOFOLLOW refuses a link in place of the file, and a
        // missing file is created with mode 0644.
        fd = openat(directory, fileName.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        // The file found is checked again, after it is opened: it must be a regular file with the
        // same owner and write rules as the folder.
        if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !IsOursAlone(info))) {
            close(fd);
            fd = -1;
            errno = EPERM;
        }
    }
    // close may overwrite errno, so the reason for failure is kept across it.
    int saved = errno;
    close(directory);
    errno = saved;
    return fd;
}
}  // namespace

ZelNamedMutex::ZelNamedMutex(const std::string& name) {
    // A name with '/' could reach outside the lock folder; it and the empty name are refused with
    // EINVAL, without touching the file system.
    if (name.empty() || name.find('/') != std::string::npos) {
        error_ = EINVAL;
        return;
    }
    // For example, with SKYPLATE_LOCK_DIR unset, the name "SkyPlate" opens
    // "/run/skyplate/SkyPlate.lock".
    fd_ = OpenLockFile(LockFolder(), name + ".lock");
    // A failed open leaves its errno in error_ for the caller to read.
    if (fd_ < 0) error_ = errno;
}

ZelNamedMutex::~ZelNamedMutex() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace ZelSource
