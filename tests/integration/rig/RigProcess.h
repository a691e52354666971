#pragma once
// Child processes, scratch folders and small file helpers for running the service and its peers as
// separate programs, the way a service manager and its users meet them.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace skyplate::rig {

using Environment = std::map<std::string, std::string>;

// A fresh folder under /tmp (short, so that socket paths inside it fit), removed with its content.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
std::vector<std::string> Lines(const std::string& text);
size_t CountLinesWith(const std::string& text, const std::string& part);

// Polls every 10 ms for at most timeoutMs; the condition's last value.
bool WaitUntil(const std::function<bool()>& condition, unsigned timeoutMs);

using Clock = std::chrono::steady_clock;
double MillisecondsBetween(Clock::time_point from, Clock::time_point to);
inline double MillisecondsSince(Clock::time_point from) { return MillisecondsBetween(from, Clock::now()); }

// A child process with this process's environment plus (or overriding) extra variables, standard input
// from /dev/null, its output appended to files, and no other open file of this process.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const Environment& extraEnv, const std::string& outFile,
                 const std::string& errFile);
    ~ChildProcess();  // SIGKILL and reap when still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    bool Running();
    void Signal(int signalNumber);
    // Waits at most timeoutMs for the end: the exit code, or 128 + signal; none while it still runs.
    std::optional<int> Wait(unsigned timeoutMs);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace skyplate::rig
