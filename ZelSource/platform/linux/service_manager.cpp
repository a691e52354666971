/*
 * Installs, removes and controls systemd service units by writing unit files and running systemctl
 * as a child process, whose text output is parsed into states and facts. A running service reports
 * to the manager by sending datagrams to the NOTIFY_SOCKET socket. Crash handlers run a registered
 * filter at most once on a fatal signal or std::terminate. Log lines for the crash path are built
 * and written without allocation, and a detached program's arguments are copied ahead of time so
 * it can be forked and executed from that path. Unit files go to SKYPLATE_UNIT_DIR when it is set,
 * else to the systemd system folder.
 */
#include "ZelSource/platform/service_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>

extern char** environ;

namespace ZelSource {

namespace {
// Used when SKYPLATE_UNIT_DIR is unset or empty.
const char* const kDefaultUnitFolder = "/etc/systemd/system";
// The service tells the manager it is alive four times in this; a service that stops telling is restarted.
constexpr unsigned kWatchdogSeconds = 10;

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// lstat does not follow links, so a dangling link still counts as present.
bool PathExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// In unit files "%" starts a specifier and "\" an escape; inside double quotes a quote needs one too.
std::string EscapeForUnit(const std::string& text, bool quoted) {
    std::string escaped;
    for (char ch : text) {
        // Example: 50%"a becomes 50%%\"a when quoted, and 50%%"a when not.
        if (ch == '%') escaped += '%';
        if (ch == '\\' || (quoted && ch == '"')) escaped += '\\';
        escaped += ch;
    }
    return escaped;
}

// Writes path plus ".tmp" and then renames it over path, so the unit file is either the old one or
// the whole new one. On any failure the temporary is removed and errno keeps the reason for the
// caller.
bool WriteFileReplacing(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << text;
        out.flush();
        if (!out) {
            int saved = errno;
            unlink(temporary.c_str());
            // A failed stream may leave errno at 0, so EIO gives the caller a nonzero reason.
            errno = saved ? saved : EIO;
            return false;
        }
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
        return false;
    }
    return true;
}

// The child starts with no signal blocked or ignored, whatever the calling thread has (the service's
// threads block the stop signals), and with only the standard descriptors.
void PrepareChildAttributes(posix_spawnattr_t& attributes) {
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Every catchable signal goes back to its default action in the child; SIGKILL and SIGSTOP are
    // taken out because their actions cannot be changed.
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The mask and the default set take effect only with these flags.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

// Reads until end of file or a non-EINTR error, returning what it gathered; a read error looks the
// same to the caller as end of file.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return text;
        }
    }
}

// Returns the exit code, or 128 plus the signal number for a killed child (SIGKILL, 9, gives 137),
// or -1 when waitpid fails for a reason other than an interruption.
int WaitForChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Maps systemctl ActiveState words to ServiceState, with "failed" counted as Stopped. Any other
// word gives nullopt, which QueryUnitState reports as EPROTO.
std::optional<ServiceState> StateFromText(const std::string& text) {
    if (text == "activating") return ServiceState::StartPending;
    if (text == "active" || text == "reloading" || text == "refreshing") return ServiceState::Running;
    if (text == "deactivating") return ServiceState::StopPending;
    if (text == "inactive" || text == "failed") return ServiceState::Stopped;
    return std::nullopt;
}

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    // Strips spaces, tabs, CR and LF at both ends; text made only of these gives an empty string.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The unit named on one line of list-dependencies: its last word (older versions put tree glyphs or a
// state dot before it even in plain output).
std::string UnitOnLine(const std::string& line) {
    // Example: "  * foo.service" yields "foo.service"; a line with no blank yields the whole
    // trimmed line.
    std::string trimmed = Trimmed(line);
    size_t blank = trimmed.find_last_of(" \t");
    return blank == std::string::npos ? trimmed : trimmed.substr(blank + 1);
}

// "Name=value" lines of systemctl show, the value of one name.
std::optional<std::string> ShownValue(const std::string& output, const std::string& name) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // Comparing the name together with its "=" means "LoadState" cannot match "LoadStateX=".
        // Only the first matching line counts. An absent name gives nullopt, which is kept apart
        // from an empty value.
        if (line.compare(0, name.size() + 1, name + "=") == 0) return Trimmed(line.substr(name.size() + 1));
    }
    return std::nullopt;
}

bool IsEnabledState(const std::string& state) {
    // Every other UnitFileState, including "disabled", "masked" and the empty string, counts as
    // not enabled.
    for (const char* enabled : {"enabled", "enabled-runtime", "static", "alias", "generated", "linked"}) {
        if (state == enabled) return true;
    }
    return false;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

std::string ServiceUnitFolder() {
    const char* folder = std::getenv("SKYPLATE_UNIT_DIR");
    // Example: with SKYPLATE_UNIT_DIR unset, the service "agent" goes to
    // /etc/systemd/system/agent.service.
    return folder && *folder ? folder : kDefaultUnitFolder;
}

std::string ServiceUnitFileName(const std::string& serviceName) { return serviceName + ".service"; }

std::string ServiceUnitPath(const std::string& serviceName) {
    return ServiceUnitFolder() + "/" + ServiceUnitFileName(serviceName);
}

// Type=notify makes systemd wait for READY=1 from NotifyServiceManager. StartLimitIntervalSec=0
// removes the start rate limit, so Restart=on-failure keeps restarting. KillMode=process stops
// only the main process, so its children live on after a stop. The quotes around ExecStart keep a
// program path with spaces as one word.
std::string ServiceUnitText(const ServiceUnit& unit) {
    std::ostringstream text;
    text << "[Unit]\n"
         << "Description=" << EscapeForUnit(unit.name, false) << "\n"
         << "StartLimitIntervalSec=0\n"
         << "\n[Service]\n"
         << "Type=notify\n"
         << "ExecStart=\"" << EscapeForUnit(unit.programPath, true) << "\"\n"
         << "WorkingDirectory=" << EscapeForUnit(unit.workingDirectory, false) << "\n"
         << "User=root\n"
         << "Restart=on-failure\n"
         << "RestartSec=" << unit.restartDelaySeconds << "\n"
         << "KillMode=process\n"
         << "WatchdogSec=" << kWatchdogSeconds << "\n"
         << "\n[Install]\n"
         << "WantedBy=multi-user.target\n";
    return text.str();
}

bool IsServiceManagerAvailable() {
    if (IsDirectory(ServiceUnitFolder())) return true;
    // When the path exists but is no folder, stat succeeds and sets no errno, so ENOTDIR gives the
    // caller a reason.
    if (errno == 0) errno = ENOTDIR;
    return false;
}

bool IsServiceUnitInstalled(const std::string& serviceName) { return PathExists(ServiceUnitPath(serviceName)); }

// Writes the file, then reloads and enables. If either systemctl step fails, the file is deleted
// and a reload is run so the manager forgets the unit, and errno from the failed step is restored.
bool InstallServiceUnit(const ServiceUnit& unit) {
    const std::string path = ServiceUnitPath(unit.name);
    if (!WriteFileReplacing(path, ServiceUnitText(unit))) return false;
    const std::string unitName = ServiceUnitFileName(unit.name);
    if (RunSystemctl({"daemon-reload"}) && RunSystemctl({"enable", unitName})) return true;
    int saved = errno;
    unlink(path.c_str());  // a unit the manager would not take is no installed service
    RunSystemctl({"daemon-reload"});
    errno = saved;
    return false;
}

bool RemoveServiceUnit(const std::string& serviceName) {
    RunSystemctl({"disable", ServiceUnitFileName(serviceName)});  // the file goes whatever it says
    // Fails only when the file cannot be unlinked, for example ENOENT for a unit that was never
    // installed; no reload is run then.
    if (unlink(ServiceUnitPath(serviceName).c_str()) != 0) return false;
    RunSystemctl({"daemon-reload"});
    return true;
}

// Asks for three properties in one run. A "not-found" load state leaves fragmentPath empty.
// Enabled needs both a fragment path and an enabled UnitFileState. Output with no LoadState line
// gives EPROTO.
std::optional<UnitFileFacts> QueryUnitFile(const std::string& unitName) {
    std::string output;
    if (!RunSystemctl({"show", "-p", "LoadState", "-p", "FragmentPath", "-p", "UnitFileState", unitName}, &output))
        return std::nullopt;
    std::optional<std::string> loadState = ShownValue(output, "LoadState");
    if (!loadState) {
        errno = EPROTO;
        return std::nullopt;
    }
    UnitFileFacts facts;
    if (*loadState != "not-found") facts.fragmentPath = ShownValue(output, "FragmentPath").value_or("");
    facts.enabled = !facts.fragmentPath.empty() && IsEnabledState(ShownValue(output, "UnitFileState").value_or(""));
    return facts;
}

bool EnableUnit(const std::string& unitName) { return RunSystemctl({"enable", unitName}); }

bool DisableUnit(const std::string& unitName) { return RunSystemctl({"disable", unitName}); }

// --no-block returns once the job is queued, so true means queued, not started; QueryUnitState
// shows the outcome.
bool StartUnit(const std::string& unitName) { return RunSystemctl({"start", "--no-block", unitName}); }

bool StopUnit(const std::string& unitName) { return RunSystemctl({"stop", "--no-block", unitName}); }

std::optional<ServiceState> QueryUnitState(const std::string& unitName) {
    std::string output;
    // --value prints the bare value, for example "active\n", which is trimmed and then mapped.
    if (!RunSystemctl({"show", "-p", "ActiveState", "--value", unitName}, &output)) return std::nullopt;
    std::optional<ServiceState> state = StateFromText(Trimmed(output));
    if (!state) errno = EPROTO;
    return state;
}

// Lists the units that depend on unitName. It keeps only .service units other than unitName
// itself, drops repeats, and keeps those whose state is known and not Stopped; a unit whose state
// cannot be read is left out. Each candidate costs one more systemctl run.
std::optional<std::vector<std::string>> ActiveDependentServices(const std::string& unitName) {
    std::string output;
    if (!RunSystemctl({"list-dependencies", "--reverse", "--plain", unitName}, &output)) return std::nullopt;
    std::vector<std::string> services;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::string unit = UnitOnLine(line);
        if (unit == unitName || !EndsWith(unit, ".service")) continue;
        bool named = false;
        for (const std::string& known : services) named = named || known == unit;
        if (named) continue;
        std::optional<ServiceState> state = QueryUnitState(unit);
        if (state && *state != ServiceState::Stopped) services.push_back(unit);
    }
    return services;
}

// Runs the systemctl found on PATH with the given arguments, capturing standard output when output
// is given; standard error is inherited. Returns true only when the spawn succeeds and the exit
// status is 0. Spawn and exit failures set ECHILD; a pipe failure keeps the errno of pipe2.
bool RunSystemctl(const std::vector<std::string>& arguments, std::string* output) {
    std::vector<std::string> words{"systemctl"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings in words, which stay alive until the spawn is done; &word[0]
    // gives the writable char* that posix_spawn's signature needs.
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    // O_CLOEXEC keeps the pipe ends out of other children; the copy that dup2 makes on descriptor
    // 1 does not carry the flag.
    if (output && pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    // Closes every descriptor from 3 upward in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    PrepareChildAttributes(attributes);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, "systemctl", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or ReadAll would never see end of
    // file.
    if (output) close(pipeEnds[1]);
    if (error != 0) {
        if (output) close(pipeEnds[0]);
        errno = ECHILD;
        return false;
    }
    if (output) {
        *output = ReadAll(pipeEnds[0]);
        close(pipeEnds[0]);
    }
    // Any nonzero exit fails, including death by a signal.
    if (WaitForChild(pid) != 0) {
        errno = ECHILD;
        return false;
    }
    return true;
}

// systemd sets NOTIFY_SOCKET for services whose Type is notify; a set, non-empty value is taken to
// mean the manager started this process.
bool IsStartedByServiceManager() {
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    return socketPath && *socketPath;
}

// Sends the assignments, for example "READY=1" or "WATCHDOG=1", as one datagram, and returns true
// only when all of it was sent.
bool NotifyServiceManager(const std::string& assignments) {
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    if (!socketPath || !*socketPath) {
        errno = ENOENT;
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    size_t length = std::strlen(socketPath);
    // A path must start with "/" for a file socket or "@" for an abstract name, and must fit
    // sun_path.
    if (length >= sizeof(address.sun_path) || (socketPath[0] != '/' && socketPath[0] != '@')) {
        errno = EINVAL;
        return false;
    }
    std::memcpy(address.sun_path, socketPath, length);
    if (socketPath[0] == '@') address.sun_path[0] = '\0';  // abstract namespace
    // The length counts only the path bytes and no terminating zero, which matters for abstract
    // names, where every byte is part of the name.
    socklen_t addressLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE.
    ssize_t sent = sendto(fd, assignments.data(), assignments.size(), MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&address), addressLength);
    // close may change errno, so the sendto error is kept for the caller.
    int saved = errno;
    close(fd);
    errno = saved;
    return sent == static_cast<ssize_t>(assignments.size());
}

// ---- Unhandled-exception filter ----

namespace {
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Set by InstallCrashHandlers and read inside the signal handler.
std::atomic<CrashFilterFunction> crashFilter{nullptr};
// Set by the first crash path that enters and never reset, so the filter runs at most once per
// process.
std::atomic<bool> crashHandled{false};
// Captured at install time because localtime_r is not async-signal-safe. Log lines keep this
// offset even if the zone's offset later changes.
std::atomic<long> utcOffsetSeconds{0};

void RunFilterOnce() {
    if (crashHandled.exchange(true)) return;  // a crash inside the filter, or on a second thread
    CrashFilterFunction filter = crashFilter.load();
    if (filter) filter();
}

void RestoreDefaultAction(int signalNumber) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

// errno is restored because the handler can interrupt code that is about to read it.
void OnCrashSignal(int signalNumber) {
    int saved = errno;
    RunFilterOnce();
    RestoreDefaultAction(signalNumber);
    // The signal comes again with the default action: from the faulting instruction when this handler
    // returns, or at once for one that was sent or raised.
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signalNumber);
    // Unblocks the signal so the raise below is not held pending by the thread's mask.
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    raise(signalNumber);
    errno = saved;
}

// The terminate handler runs the filter and then resets SIGABRT to its default, so abort ends the
// process instead of entering OnCrashSignal again.
[[noreturn]] void OnTerminate() {
    RunFilterOnce();
    RestoreDefaultAction(SIGABRT);
    std::abort();
}

// Civil date from days since 1970-01-01 (Howard Hinnant's algorithm): no library call, no lock.
void CivilFromDays(long days, int& year, int& month, int& day) {
    // Moves the epoch to day 0 of 0000-03-01, so each leap day falls at the end of its year.
    // Example: days 0 gives era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306 and monthPart 10,
    // which yields year 1970, month 1, day 1.
    days += 719468;
    // Floor division, so negative day counts land in the right 400-year era.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long monthPart = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthPart + 2) / 5 + 1);
    month = static_cast<int>(monthPart < 10 ? monthPart + 3 : monthPart - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

// Copies until the terminating zero or until one byte is left; that byte stays free for the
// newline added by WriteCrashLogLine. A null text appends nothing.
void AppendText(char* line, size_t& at, size_t capacity, const char* text) {
    while (text && *text && at + 1 < capacity) line[at++] = *text++;
}

// Digits are produced least significant first and then copied out in reverse, padded with zeros to
// the given width. Example: 7 with width 2 gives "07". At most 20 digits are produced, and output
// stops one byte short of the capacity.
void AppendNumber(char* line, size_t& at, size_t capacity, long value, int digits) {
    char reversed[24];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 20);
    while (count < digits) reversed[count++] = '0';
    while (count > 0 && at + 1 < capacity) line[at++] = reversed[--count];
}
}  // namespace

// Records the UTC offset, stores the filter, gives each of the five crash signals OnCrashSignal as
// its handler, and sets the terminate handler. A second call replaces the filter.
void InstallCrashHandlers(CrashFilterFunction filter) {
    time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local)) utcOffsetSeconds = local.tm_gmtoff;
    crashFilter = filter;
    for (int signalNumber : kCrashSignals) {
        struct sigaction action {};
        action.sa_handler = OnCrashSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_NODEFER;  // the handler raises its own signal again
        sigaction(signalNumber, &action, nullptr);
    }
    std::set_terminate(OnTerminate);
}

// Builds the line in a fixed buffer with no allocation and writes it with one write call, so it
// can be used from the crash filter. The format is year:month:day hour:minute, then the program
// prefix, the level prefix and the message.
void WriteCrashLogLine(const char* programPrefix, const char* levelPrefix, const char* message) {
    char line[512];
    size_t at = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long local = static_cast<long>(now.tv_sec) + utcOffsetSeconds.load();
    // Floor division keeps times before the epoch in the previous day; local -1 gives days -1 and
    // secondOfDay 86399.
    const long days = (local >= 0 ? local : local - 86399) / 86400;
    const long secondOfDay = local - days * 86400;
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    AppendNumber(line, at, sizeof line, year, 4);
    AppendText(line, at, sizeof line, ":");
    AppendNumber(line, at, sizeof line, month, 2);
    AppendText(line, at, sizeof line, ":");
    AppendNumber(line, at, sizeof line, day, 2);
    AppendText(line, at, sizeof line, " ");
    AppendNumber(line, at, sizeof line, secondOfDay / 3600, 2);
    AppendText(line, at, sizeof line, ":");
    AppendNumber(line, at, sizeof line, secondOfDay % 3600 / 60, 2);
    AppendText(line, at, sizeof line, " ");
    AppendText(line, at, sizeof line, programPrefix);
    AppendText(line, at, sizeof line, levelPrefix);
    AppendText(line, at, sizeof line, message);
    // There is always room, because the append helpers leave the last byte of the buffer free.
    line[at++] = '\n';
    // The result is ignored because a crash log has nowhere else to report a failure.
    ssize_t ignored = write(2, line, at);
    (void)ignored;
}

// Copies the arguments into fixed storage so Start needs no allocation. It rejects an empty list,
// more than kMostWords words, and more than kStorage bytes counting each terminating zero.
// Example: {"/bin/x", "-a"} takes 7 + 3 = 10 bytes. Any failure leaves ready_ false, so Start
// refuses.
bool DetachedProgram::Prepare(const std::vector<std::string>& argv) {
    ready_ = false;
    if (argv.empty() || argv.size() > kMostWords) return false;
    size_t at = 0;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (at + argv[i].size() + 1 > kStorage) return false;
        std::memcpy(storage_ + at, argv[i].c_str(), argv[i].size() + 1);
        argv_[i] = storage_ + at;
        at += argv[i].size() + 1;
    }
    argv_[argv.size()] = nullptr;
    ready_ = true;
    return true;
}

// Returns true once the fork succeeds, without waiting for the child. The child clears its signal
// mask, closes descriptors 3 to 1023 and starts a new session. It then execs argv_[0] by path with
// no PATH search, so the first word must be a path; it exits with 127 when the exec fails.
bool DetachedProgram::Start() const {
    if (!ready_) return false;
    // _Fork runs no fork handlers: a crash may have left the allocator's or any other lock held.
    pid_t child = _Fork();
    if (child < 0) return false;
    if (child > 0) return true;  // the parent is about to end; the child is the init process's to reap
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    // A new session detaches the program from the crashing process's session and controlling
    // terminal.
    setsid();
    execve(argv_[0], argv_, environ);
    _exit(127);
}

}  // namespace ZelSource
