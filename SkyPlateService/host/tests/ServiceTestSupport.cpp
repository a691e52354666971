/*
 * Runs the service program as a real child process from a throwaway install folder and lets a test
 * act as its service manager. TempFolder owns a fresh /tmp directory. InstallFolder fills one with
 * a copy of the program, the optional core library, empty folders, and shell-script builder and
 * systemctl replacements that log each call to calls.log. Process spawns a command with an
 * adjusted environment and its output in files, then reaps it; RunVerb, Emulator and
 * RunningService all start their child through it. RunningService passes NotifySocket's path as
 * NOTIFY_SOCKET and reads STATUS= lines from it until an expected one arrives.
 */
#include "SkyPlateService/host/tests/ServiceTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// The calling process's environment, which Process copies into each child except for names it
// overrides.
extern char** environ;

namespace skyplate::service::host::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    // mkdtemp replaces the six X characters in place, so the buffer must be writable; the short
    // /tmp prefix keeps socket paths inside the folder within sun_path's size.
    char pattern[] = "/tmp/sps.XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
    // mkdtemp creates the folder with mode 0700; 0755 lets processes of other users enter and read
    // it.
    chmod(path_.c_str(), 0755);
}

TempFolder::~TempFolder() {
    // The error_code overload of remove_all reports failure instead of throwing, so the destructor
    // never throws.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
    // Streaming rdbuf copies the file byte for byte; a file that cannot be opened yields an empty
    // string rather than an exception.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    // Parent folders are created first so a test can write straight to a path such as
    // bin/systemctl; create_directories throws if it cannot create them.
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when WriteFile returns.
    std::ofstream(path, std::ios::binary) << text;
}

void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    // Mode 0755 is needed for the script to be executed as a program, through PATH or by its path.
    chmod(path.c_str(), 0755);
}

// getline drops each '\n' and a final newline adds no empty element: "a\nb\n" gives {"a", "b"},
// and "" gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(text)) {
        // A plain substring match anywhere in the line, letter case included.
        if (line.find(part) != std::string::npos) found.push_back(line);
    }
    return found;
}

// The condition is tested once more after the deadline, so a state reached during the last sleep
// still counts; with timeoutMs 0 it is tested twice and no sleep happens.
bool WaitUntil(const std::function<bool()>& condition, unsigned timeoutMs) {
    timespec start = Now();
    while (!condition()) {
        if (MillisecondsSince(start) >= timeoutMs) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

timespec Now() {
    timespec now{};
    // CLOCK_MONOTONIC does not jump when the wall clock is set, so timeouts measured from it stay
    // right.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

unsigned MillisecondsSince(const timespec& start) {
    timespec now = Now();
    // Seconds and nanoseconds are subtracted separately, and a negative nanosecond part is offset
    // by the extra second: from 1.9 s to 3.1 s gives 2000 + (-800) = 1200 ms.
    return static_cast<unsigned>((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000);
}

// ---- Process ----

Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv,
                 const std::string& outFile, const std::string& errFile) {
    // An inherited variable whose name, the text before its first '=', is also in extraEnv is
    // dropped, so each name appears once and the given value wins.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string variable = *entry;
        if (!extraEnv.count(variable.substr(0, variable.find('=')))) environment.push_back(variable);
    }
    // The overriding variables go after the inherited ones, in the map's name order.
    for (const auto& [name, value] : extraEnv) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into environment's strings, which are not resized after this, so the pointers
    // stay valid through the spawn.
    for (std::string& variable : environment) envp.push_back(&variable[0]);
    envp.push_back(nullptr);
    std::vector<char*> args;
    // posix_spawnp takes non-const char pointers, hence the const_cast; args borrows argv's
    // strings, which outlive the call.
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, stdin reads /dev/null so a program that reads input sees end of file, and
    // stdout and stderr are created if needed and appended to, so several runs into one file add
    // up.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    // On failure pid_ stays -1, and Started, Signal, Wait and the destructor all treat that as no
    // child.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
    // A child whose end has not been reaped yet is killed with SIGKILL and then reaped, with a
    // bound of 5 s, so no process or zombie outlives the object.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        Wait(5000);
    }
}

void Process::Signal(int signalNumber) const {
    // Once Wait has reaped the child its pid may be reused by another process, so no signal is
    // sent after that.
    if (pid_ > 0 && !status_) kill(pid_, signalNumber);
}

std::optional<int> Process::Wait(unsigned timeoutMs) {
    // A recorded status is returned again on later calls, since waitpid can reap a child only
    // once.
    if (status_ || pid_ <= 0) return status_;
    timespec start = Now();
    for (;;) {
        int status = 0;
        // WNOHANG makes waitpid return at once, so the loop can poll every 5 ms and honour the
        // timeout.
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A normal exit gives its code and death by a signal gives 128 plus the signal number,
            // so SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // A waitpid error ends the wait at once with no status, as the timeout does.
        if (done < 0 || MillisecondsSince(start) >= timeoutMs) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// ---- NotifySocket ----

NotifySocket::NotifySocket(const std::string& path) : path_(path) {
    // SOCK_CLOEXEC closes the descriptor in spawned programs, so only the test holds the receiving
    // end.
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and the size minus one keep sun_path terminated by a zero byte.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // A socket file left at the path would make bind fail, so it is removed first.
    unlink(path.c_str());
    // After a failed bind fd_ is -1, and Receive then returns no datagram.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

NotifySocket::~NotifySocket() {
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
}

std::optional<std::string> NotifySocket::Receive(unsigned timeoutMs) {
    pollfd ready{fd_, POLLIN, 0};
    // poll returns 1 only when a datagram is waiting; a timeout, a poll error or an unbound socket
    // all give nullopt.
    if (fd_ < 0 || poll(&ready, 1, static_cast<int>(timeoutMs)) != 1) return std::nullopt;
    char buffer[4096];
    // Each recv takes exactly one datagram; on a datagram socket the bytes beyond 4096 are
    // discarded.
    ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(got));
}

std::string StatusOf(const std::string& datagram) {
    for (const std::string& line : Lines(datagram)) {
        // rfind at position 0 tests only for the prefix, and the first STATUS= line wins:
        // "READY=1\nSTATUS=Running" gives "Running", and a datagram without one gives "".
        if (line.rfind("STATUS=", 0) == 0) return line.substr(7);
    }
    return {};
}

// ---- InstallFolder ----

InstallFolder::InstallFolder(bool withCoreLibrary) {
    // copy_file throws if the source is missing or the target exists; the folder is fresh, so only
    // a missing program makes this fail.
    fs::copy_file(SKYPLATE_SERVICE_PROGRAM, Service());
    if (withCoreLibrary) fs::copy_file(SKYPLATE_CORE_LIBRARY, File("libTessellor.so"));
    fs::create_directories(File("Data"));
    fs::create_directories(File("units"));
    fs::create_directories(DeviceFolder());
    // The builder script only appends "builder" and its arguments to calls.log, so tests can check
    // how it was called.
    const std::string calls = File("calls.log");
    WriteScript(File("SkyPlateBuilder"), "echo \"builder $*\" >> " + calls);
    // systemctl: "show" prints the state kept in systemctl.state (inactive at first), "start" fails with
    // FAKE_START_RC and otherwise makes the unit active, "stop" makes it inactive, "list-dependencies"
    // prints FAKE_DEPENDENTS.
    const std::string state = File("systemctl.state");
    // The systemctl script sits in bin/, which Environment puts first on PATH; it logs each call
    // before acting on it, so even a failing start appears in calls.log.
    WriteScript(File("bin/systemctl"),
                "echo \"systemctl $*\" >> " + calls + "\n"
                "case \"$1\" in\n"
                "  show) cat " + state + " 2>/dev/null || echo inactive;;\n"
                "  start) [ \"${FAKE_START_RC:-0}\" = 0 ] || exit \"$FAKE_START_RC\"; echo active > " + state + ";;\n"
                "  stop) echo inactive > " + state + ";;\n"
                "  list-dependencies) printf '%s\\n' \"$4\" \"${FAKE_DEPENDENTS:-}\";;\n"
                "esac\n"
                "exit 0");
}

std::map<std::string, std::string> InstallFolder::Environment() const {
    // PATH is the bin folder followed by the test's own PATH, or /usr/bin:/bin when that is unset,
    // so the scripts take precedence while other commands stay reachable.
    const char* path = std::getenv("PATH");
    std::map<std::string, std::string> environment{{"SKYPLATE_EVENT_LOG", File("events.log")},
                                                   {"SKYPLATE_UNIT_DIR", File("units")},
                                                   {"SKYPLATE_DEVICE_DIR", DeviceFolder()},
                                                   {"PATH", File("bin") + ":" + (path ? path : "/usr/bin:/bin")}};
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer intercepts dlopen, so the loader searches libasan's run path instead of the program's
    // $ORIGIN: the install folder is named outright in sanitizer builds only.
    environment["LD_LIBRARY_PATH"] = Path();
#endif
    return environment;
}

InstallFolder::VerbResult InstallFolder::RunVerb(const std::vector<std::string>& arguments,
                                                 const std::map<std::string, std::string>& extraEnv) const {
    // extraEnv replaces entries one by one, for example FAKE_START_RC for the systemctl script.
    std::map<std::string, std::string> environment = Environment();
    for (const auto& [name, value] : extraEnv) environment[name] = value;
    std::vector<std::string> argv{Service()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string errFile = File("verb.err");
    // Process appends to its output files, so verb.err is removed first and result.err holds this
    // run's output only; verb.out is not cleared and keeps earlier runs.
    unlink(errFile.c_str());
    VerbResult result;
    timespec start = Now();
    // A verb runs as a person runs it: NOTIFY_SOCKET never leaks in from a runner that a manager started.
    argv.insert(argv.begin(), {"env", "-u", "NOTIFY_SOCKET"});
    // posix_spawnp finds env on PATH, and env runs the copied program by its full path.
    Process verb(argv, environment, File("verb.out"), errFile);
    // A verb that could not be spawned, or is still running after 60 s, counts as exit status -1,
    // and the Process destructor then kills and reaps it.
    result.exitStatus = verb.Wait(60000).value_or(-1);
    result.milliseconds = MillisecondsSince(start);
    result.err = ReadFile(errFile);
    return result;
}

// ---- Emulator ----

Emulator::Emulator(const std::string& deviceFolder, const std::vector<std::string>& frames,
                   const std::string& scratch)
    : control_(scratch + "/emulator.ctl") {
    std::vector<std::string> argv{SKYPLATE_EMULATOR_PROGRAM, "--dir", deviceFolder, "--control", control_, "--quiet"};
    for (const std::string& frame : frames) {
        argv.push_back("--frame");
        argv.push_back(frame);
    }
    // The emulator gets no extra variables, so it runs with the test's own environment.
    process_.emplace(argv, std::map<std::string, std::string>{}, scratch + "/emulator.out", scratch + "/emulator.err");
    struct stat info {};
    // Ready means the control socket file appeared within 10 s; otherwise Command cannot connect
    // and returns an empty reply.
    ready_ = WaitUntil([&] { return stat(control_.c_str(), &info) == 0; }, 10000);
}

std::string Emulator::Command(const std::string& line) {
    // Each command uses a new stream connection, so replies of earlier commands cannot mix in.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, control_.c_str(), sizeof(address.sun_path) - 1);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string request = line + "\n";
        // MSG_NOSIGNAL makes a closed peer an error return instead of SIGPIPE, which would end the
        // test program.
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char ch = 0;
            // The reply is read a byte at a time up to '\n', which is not kept; 30 s without data,
            // end of stream or an error ends it early with what was read so far.
            pollfd ready{fd, POLLIN, 0};
            while (poll(&ready, 1, 30000) == 1 && recv(fd, &ch, 1, 0) == 1 && ch != '\n') reply += ch;
        }
    }
    // The descriptor is closed whether or not the exchange succeeded.
    close(fd);
    return reply;
}

// ---- RunningService ----

RunningService::RunningService(const InstallFolder& install, const std::map<std::string, std::string>& extraEnv,
                               const std::vector<std::string>& launcher)
    : notify_(install.File("notify")), errFile_(install.File("service.err")) {
    std::map<std::string, std::string> environment = install.Environment();
    // NOTIFY_SOCKET is set before extraEnv is applied, so a test can still replace it through
    // extraEnv.
    environment["NOTIFY_SOCKET"] = notify_.Path();
    for (const auto& [name, value] : extraEnv) environment[name] = value;
    // The launcher words come first and the program path last, so an empty launcher runs the
    // program directly.
    std::vector<std::string> argv = launcher;
    argv.push_back(install.Service());
    // notify_ is declared before process_, so the socket is bound before the service starts, and
    // process_ is destroyed first, so the service is killed before the socket file is removed.
    process_.emplace(argv, environment, install.File("service.out"), errFile_);
}

std::vector<std::string> RunningService::StatusesUntil(const std::string& wanted, unsigned timeoutMs) {
    std::vector<std::string> statuses;
    timespec start = Now();
    while (MillisecondsSince(start) < timeoutMs) {
        // Each Receive gets only the time left, so the whole call stays within timeoutMs: with
        // 5000 ms and 1200 ms used, the next wait is at most 3800 ms.
        std::optional<std::string> datagram = notify_.Receive(timeoutMs - MillisecondsSince(start));
        if (!datagram) break;
        // A datagram without a STATUS= line adds an empty string.
        statuses.push_back(StatusOf(*datagram));
        if (statuses.back() == wanted) return statuses;
    }
    // Running out of time or datagrams discards what was collected, so a test cannot take a
    // partial sequence for success.
    return {};
}

}  // namespace skyplate::service::host::testing
