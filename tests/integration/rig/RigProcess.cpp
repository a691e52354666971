/*
 * Runs helper programs as child processes and gives tests small file, text and timing helpers.
 * ChildProcess builds the child's environment from this process's environ, with extra variables
 * replacing same-named ones, and spawns it with posix_spawnp. Wait reaps the child with waitpid
 * and caches the status, which Running, Signal and the destructor all check, so once a status is
 * recorded no later call waits or signals again. TempFolder makes a folder under /tmp and removes
 * it with its content when destroyed. WaitUntil and the millisecond helpers poll on the steady
 * clock.
 */
#include "tests/integration/rig/RigProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace skyplate::rig {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    // mkdtemp replaces the six trailing X characters in place, so the array must be writable;
    // path_ stays empty when it fails, and the destructor then removes nothing.
    char pattern[] = "/tmp/spi.XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
    // mkdtemp creates the folder with mode 0700; 0755 lets other users enter it and read it.
    chmod(path_.c_str(), 0755);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    // Copies the whole stream at once; a file that cannot be opened gives an empty string.
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    // Missing parent folders are created first; the text replaces any earlier content of the file.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

size_t CountLinesWith(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The comparison adds 1 for each line holding part, so a line holding it twice counts once;
    // e.g. "ab\nb\nc" with "b" gives 2.
    for (const std::string& line : Lines(text)) count += line.find(part) != std::string::npos;
    return count;
}

bool WaitUntil(const std::function<bool()>& condition, unsigned timeoutMs) {
    const Clock::time_point start = Clock::now();
    while (!condition()) {
        // On timeout the condition is checked once more, so a change during the last sleep still
        // counts.
        if (MillisecondsSince(start) >= timeoutMs) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& extraEnv,
                           const std::string& outFile, const std::string& errFile) {
    std::vector<std::string> environment;
    // An inherited variable whose name (the text before its first '=') is among the extras is left
    // out, so the extra value replaces it instead of appearing twice.
    for (char** entry = environ; *entry; ++entry) {
        std::string variable = *entry;
        if (!extraEnv.count(variable.substr(0, variable.find('=')))) environment.push_back(variable);
    }
    for (const auto& [name, value] : extraEnv) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into the strings held by environment, which must stay alive until the spawn call
    // below.
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    // The spawn interface takes arrays of non-const pointers, hence the const_cast.
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads /dev/null; output and errors are appended to the named files, created
    // with mode 0644 when missing.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Nothing else of the test runner's (its log files and pipes) goes along: the child's open files are
    // its own, and no runner waits on a pipe that a child still holds.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0]; when the spawn fails pid_ stays -1, Started is false
    // and the other members do nothing.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    // Only a child that has not been reaped is killed; Wait then collects it, giving up after 5 s,
    // so it does not linger as a zombie.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        Wait(5000);
    }
}

// A zero timeout makes Wait a single non-blocking check; a reaped child counts as not running.
bool ChildProcess::Running() { return pid_ > 0 && !Wait(0); }

void ChildProcess::Signal(int signalNumber) {
    if (Running()) kill(pid_, signalNumber);
}

std::optional<int> ChildProcess::Wait(unsigned timeoutMs) {
    // A reaped pid cannot be waited on again, so the cached status is returned as is.
    if (status_ || pid_ <= 0) return status_;
    const Clock::time_point start = Clock::now();
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A normal exit gives its code; death by a signal gives 128 plus the signal number,
            // e.g. SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        // A failing waitpid ends the wait with no status, just as the timeout does.
        if (done < 0 || MillisecondsSince(start) >= timeoutMs) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace skyplate::rig
