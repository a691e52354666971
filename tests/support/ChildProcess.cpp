/*
 * Spawns test programs with posix_spawnp, giving each child a merged environment and standard
 * streams wired either to /dev/null and appended files or to pipes, with every higher descriptor
 * closed. Both constructors go through Start, which records the pid only when the spawn succeeds.
 * Wait polls waitpid without blocking and caches the decoded status, which Running, Signal and the
 * destructor all rely on. Run clears the two output files, waits, and reads them back once the
 * child object is gone.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/support/Files.h"
#include "tests/support/Wait.h"

extern char** environ;

namespace skyplate::tests {

namespace {

// Inherited variables named in extraEnv are dropped, then non-empty overrides are appended;
// {"HOME": ""} therefore removes HOME entirely.
std::vector<std::string> ChildEnvironment(const Environment& extraEnv) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        if (!extraEnv.count(variable.substr(0, variable.find('=')))) environment.push_back(variable);
    }
    for (const auto& [name, value] : extraEnv) {
        if (!value.empty()) environment.push_back(name + "=" + value);
    }
    return environment;
}

// The pointers alias the strings' buffers, so words must stay alive and unresized while they are
// used; the trailing nullptr ends the array.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& extraEnv,
                           const std::string& outFile, const std::string& errFile) {
    Start(argv, extraEnv, -1, -1, outFile, errFile);
}

ChildProcess::ChildProcess(Piped, const std::vector<std::string>& argv, const Environment& extraEnv,
                           const std::string& errFile) {
    int in[2], out[2];
    // On failure nothing is spawned and pid_ stays -1, so Started() is false.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    Start(argv, extraEnv, in[0], out[1], "", errFile);
    // Closing the parent's copies of the child's ends lets ReadAll see end of file once the child
    // closes its standard output.
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
}

void ChildProcess::Start(const std::vector<std::string>& argv, const Environment& extraEnv, int inFd, int outFd,
                         const std::string& outFile, const std::string& errFile) {
    std::vector<std::string> environment = ChildEnvironment(extraEnv);
    std::vector<std::string> words = argv;
    std::vector<char*> envp = Pointers(environment);
    std::vector<char*> args = Pointers(words);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A non-negative descriptor is duplicated onto the stream; otherwise a file is opened.
    if (inFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Runs after the dup2 actions, so the pipe ends already sit on 0 and 1 when descriptors 3 and
    // up are closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    // An empty argv leaves args holding only the nullptr, so args[0] is null and nothing is
    // spawned.
    if (!args.empty() && args[0] && posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    // A set status_ means the child was already reaped; otherwise kill and reap it so no zombie
    // remains.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        Wait(5000);
    }
    CloseInput();
    if (output_ >= 0) close(output_);
}

bool ChildProcess::Running() { return pid_ > 0 && !Wait(0); }

void ChildProcess::Signal(int signalNumber) {
    if (Running()) kill(pid_, signalNumber);
}

std::optional<int> ChildProcess::Wait(unsigned timeoutMs) {
    // After a reap the pid is gone, so the cached status is returned instead of calling waitpid
    // again.
    if (status_ || pid_ <= 0) return status_;
    const Clock::time_point start = Clock::now();
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // exit(3) gives 3; death by SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // With WNOHANG, 0 means still running, so this polls every 5 ms; a timeout of 0 checks
        // once.
        if (done < 0 || MillisecondsSince(start) >= timeoutMs) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ChildProcess::Write(const std::string& text) {
    // A partial write counts as failure and is not retried.
    return input_ >= 0 && write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

std::string ChildProcess::ReadAll() {
    std::string text;
    char buffer[4096];
    // Blocks until the child closes its output, so close its input first if it reads to the end.
    for (ssize_t n; output_ >= 0 && (n = read(output_, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

RunResult Run(const std::vector<std::string>& argv, const Environment& extraEnv, const std::string& scratchFolder,
              unsigned timeoutMs) {
    const std::string outFile = scratchFolder + "/run.out", errFile = scratchFolder + "/run.err";
    // The files are opened with O_APPEND, so earlier output would otherwise remain.
    unlink(outFile.c_str());
    unlink(errFile.c_str());
    RunResult result;
    {
        // The inner scope kills and reaps a timed-out child before the files are read.
        ChildProcess child(argv, extraEnv, outFile, errFile);
        if (!child.Started()) return result;
        result.exitCode = child.Wait(timeoutMs).value_or(-1);
    }
    result.out = ReadFile(outFile);
    result.err = ReadFile(errFile);
    return result;
}

}  // namespace skyplate::tests
