/*
 * Finds a process belonging to the user who holds the active session on seat0, using logind and
 * /proc, and starts a program as that user with that process's display environment.
 * FindUserSessionProcess gets the seat's session and user, then walks the process ids in ascending
 * order. It returns the first process whose four user ids all match the seat's user, that logind
 * places in the session, and that has a non-empty DISPLAY or WAYLAND_DISPLAY.
 * StartProgramInUserSession forks twice: the grandchild takes on the user's groups, group and user
 * before it execs, and a pipe carries any failure back to the caller.
 */
#include "ZelSource/platform/user_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ZelSource {

namespace {
// Only these variables pass from the session process to the started program, in this order; all
// others, such as LANG, are dropped.
const char* const kSessionVariables[] = {
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "HOME", "USER", "PATH"};

// The numeric entries of /proc are process ids; sorting makes lower ids get examined first.
std::vector<int> ProcessIds() {
    std::vector<int> pids;
    DIR* proc = opendir("/proc");
    if (!proc) return pids;
    while (dirent* entry = readdir(proc)) {
        std::string name = entry->d_name;
        if (!name.empty() && std::all_of(name.begin(), name.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
            pids.push_back(std::atoi(name.c_str()));
    }
    closedir(proc);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// The numbers after "Name:" on its line of /proc/PID/status.
std::vector<uint32_t> StatusNumbers(const std::string& status, const std::string& name) {
    std::vector<uint32_t> numbers;
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line)) {
        // Matches the name as a prefix of the line. Example: "Uid:\t1000\t1000\t1000\t1000" gives
        // four numbers. Only the first matching line is read, and reading stops at the first word
        // that is not a number.
        if (line.compare(0, name.size(), name) != 0) continue;
        std::istringstream words(line.substr(name.size()));
        unsigned long number = 0;
        while (words >> number) numbers.push_back(static_cast<uint32_t>(number));
        break;
    }
    return numbers;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Gives an empty string when the file cannot be opened or read, for example when the process
    // has ended.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The environ file is zero-separated: "A=1\0B=2\0" gives {"A=1", "B=2"}, and the trailing zero
// adds no empty entry.
std::vector<std::string> EnvironmentOf(int pid) {
    std::vector<std::string> variables;
    std::string all = ReadWhole("/proc/" + std::to_string(pid) + "/environ");
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        variables.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return variables;
}

bool NamesVariable(const std::string& assignment, const char* name) {
    size_t length = std::char_traits<char>::length(name);
    // The "=" must follow the name at once, so "DISPLAY" does not match "DISPLAYX=…".
    return assignment.size() > length && assignment.compare(0, length, name) == 0 && assignment[length] == '=';
}

bool KnowsDisplay(const std::vector<std::string>& environment) {
    for (const std::string& variable : environment) {
        // The value must not be empty: "DISPLAY=" is rejected, while "DISPLAY=:0" is accepted.
        if ((NamesVariable(variable, "DISPLAY") || NamesVariable(variable, "WAYLAND_DISPLAY")) &&
            variable.find('=') + 1 < variable.size())
            return true;
    }
    return false;
}

std::vector<std::string> SessionVariables(const std::vector<std::string>& environment) {
    std::vector<std::string> kept;
    for (const char* name : kSessionVariables) {
        for (const std::string& variable : environment) {
            // Only the first assignment of each name is kept.
            if (NamesVariable(variable, name)) {
                kept.push_back(variable);
                break;
            }
        }
    }
    return kept;
}

// The active session of seat0 and its user.
struct SeatSession {
    std::string id;
    uint32_t uid = 0;
};

// Returns nullopt when logind is not running, when seat0 has no active session, or when root holds
// that session. The session string returned by logind is freed once it has been copied.
std::optional<SeatSession> ActiveSeatSession() {
    if (!LoginManagerRunning()) return std::nullopt;
    char* session = nullptr;
    uid_t uid = 0;
    if (sd_seat_get_active("seat0", &session, &uid) < 0 || !session) return std::nullopt;
    SeatSession active{session, static_cast<uint32_t>(uid)};
    free(session);
    if (active.uid == 0) return std::nullopt;  // root at the seat: the service trusts root anyway
    return active;
}

bool InSession(int pid, const std::string& session) {
    char* found = nullptr;
    // found is allocated by logind and freed after the comparison.
    if (sd_pid_get_session(pid, &found) < 0 || !found) return false;
    const bool same = session == found;
    free(found);
    return same;
}

std::optional<UserSessionProcess> Examine(int pid, const SeatSession& seat) {
    // A process that has ended gives empty status text and no Uid numbers, so it is rejected.
    const std::string status = ReadWhole("/proc/" + std::to_string(pid) + "/status");
    std::vector<uint32_t> uids = StatusNumbers(status, "Uid:");
    std::vector<uint32_t> gids = StatusNumbers(status, "Gid:");
    // All four user ids the session's user: a set-user-id program started there is not the user's shell.
    if (uids.size() < 4 || gids.empty() ||
        std::any_of(uids.begin(), uids.end(), [&](uint32_t uid) { return uid != seat.uid; }))
        return std::nullopt;
    // The logind check comes after the cheaper user id check.
    if (!InSession(pid, seat.id)) return std::nullopt;
    std::vector<std::string> environment = EnvironmentOf(pid);
    if (!KnowsDisplay(environment)) return std::nullopt;
    UserSessionProcess process;
    process.pid = pid;
    process.uid = uids[0];
    process.gid = gids[0];
    // The supplementary groups are carried over so the child can set them before it drops to the
    // user.
    process.groups = StatusNumbers(status, "Groups:");
    process.environment = SessionVariables(environment);
    return process;
}

// In the forked child only async-signal-safe calls: everything was prepared before the fork.
[[noreturn]] void ReportAndExit(int errorPipe, int error) {
    // Sends the error number as the raw bytes of an int; the parent accepts only a read of exactly
    // that size.
    ssize_t ignored = write(errorPipe, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

[[noreturn]] void BecomeUserAndExec(const UserSessionProcess& session, const std::vector<gid_t>& groups,
                                    char* const* argv, char* const* envp, int errorPipe) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != errorPipe) close(fd);
    }
    setsid();
    // The order is groups, then group, then user: once setuid gives up root, the groups and group
    // can no longer be changed.
    if (setgroups(groups.size(), groups.empty() ? nullptr : groups.data()) != 0) ReportAndExit(errorPipe, errno);
    if (setgid(session.gid) != 0) ReportAndExit(errorPipe, errno);
    if (setuid(session.uid) != 0) ReportAndExit(errorPipe, errno);
    // The error pipe is close-on-exec, so a successful execve closes it and the parent reads end
    // of file.
    execve(argv[0], argv, envp);
    ReportAndExit(errorPipe, errno);
}
}  // namespace

// logind always keeps seat0 while it runs; the folder alone may be left over in an image without it.
bool LoginManagerRunning() { return sd_booted() > 0 && access("/run/systemd/seats/seat0", F_OK) == 0; }

// ENXIO when there is no active, non-root session on seat0.
std::optional<uint32_t> ActiveSeatUser() {
    std::optional<SeatSession> seat = ActiveSeatSession();
    if (!seat) {
        errno = ENXIO;
        return std::nullopt;
    }
    return seat->uid;
}

std::optional<UserSessionProcess> FindUserSessionProcess() {
    std::optional<SeatSession> seat = ActiveSeatSession();
    // With no seat, the loop runs over an empty list and the function reports ESRCH.
    for (int pid : seat ? ProcessIds() : std::vector<int>{}) {
        if (std::optional<UserSessionProcess> process = Examine(pid, *seat)) return process;
    }
    errno = ESRCH;
    return std::nullopt;
}

bool StartProgramInUserSession(const UserSessionProcess& session, const std::string& program,
                               const std::vector<std::string>& arguments) {
    // argv and envp point into words and variables, which stay alive until the function returns.
    // Everything is built before the fork.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    std::vector<std::string> variables = session.environment;
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(&variable[0]);
    envp.push_back(nullptr);
    std::vector<gid_t> groups(session.groups.begin(), session.groups.end());

    int errorPipe[2];
    // Close-on-exec makes a successful exec close the write end with nothing written.
    if (pipe2(errorPipe, O_CLOEXEC) != 0) return false;
    pid_t child = fork();
    if (child < 0) {
        int saved = errno;
        close(errorPipe[0]);
        close(errorPipe[1]);
        errno = saved;
        return false;
    }
    if (child == 0) {
        // The middle process ends at once, so the program belongs to the init process and is never left
        // for us to reap.
        close(errorPipe[0]);
        pid_t program = _Fork();  // the async-signal-safe fork: this child of a threaded process may use no other
        if (program < 0) ReportAndExit(errorPipe[1], errno);
        if (program == 0) BecomeUserAndExec(session, groups, argv.data(), envp.data(), errorPipe[1]);
        // The middle process exits with 0 whatever the grandchild does; the parent does not check
        // its status.
        _exit(0);
    }
    // The parent closes its own write end so that the read below sees end of file once the
    // grandchild's copy closes.
    close(errorPipe[1]);
    int status = 0;
    // Reaps the middle process so it does not stay behind as a zombie.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word when execve succeeded.
    int error = 0;
    ssize_t got;
    do {
        got = read(errorPipe[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(errorPipe[0]);
    // A whole int means the errno of a failed _Fork, setgroups, setgid, setuid or execve; for
    // example, a missing program gives ENOENT and false. Anything else means the exec succeeded,
    // and the program's own exit is never awaited.
    if (got == static_cast<ssize_t>(sizeof error)) {
        errno = error;
        return false;
    }
    return true;
}

}  // namespace ZelSource
