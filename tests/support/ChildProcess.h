#pragma once
// Programs run as child processes, the way a service manager, a shell or a user runs them.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace skyplate::tests {

// Variables added to (or overriding) this process's environment; an empty value removes the variable.
using Environment = std::map<std::string, std::string>;

// A child process with this process's environment changed by extraEnv, and no other open file of this
// process (its log files and pipes stay the runner's own, and no runner waits on a pipe a child holds).
class ChildProcess {
public:
    // Standard input from /dev/null, standard output and error appended to the files.
    ChildProcess(const std::vector<std::string>& argv, const Environment& extraEnv, const std::string& outFile,
                 const std::string& errFile);
    // Standard input and output on pipes of this process (Write, CloseInput, ReadAll), standard error
    // appended to errFile.
    struct Piped {};
    ChildProcess(Piped, const std::vector<std::string>& argv, const Environment& extraEnv, const std::string& errFile);
    ~ChildProcess();  // SIGKILL and reap when still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    bool Running();
    void Signal(int signalNumber);
    // Waits at most timeoutMs for the end: the exit code, or 128 + signal; none while it still runs.
    std::optional<int> Wait(unsigned timeoutMs);

    bool Write(const std::string& text);
    void CloseInput();
    // Standard output until the child closes it.
    std::string ReadAll();

private:
    void Start(const std::vector<std::string>& argv, const Environment& extraEnv, int inFd, int outFd,
               const std::string& outFile, const std::string& errFile);

    pid_t pid_ = -1;
    std::optional<int> status_;
    int input_ = -1;
    int output_ = -1;
};

// A whole run of a program: its exit code (-1 when it could not start or did not end within timeoutMs),
// standard output and standard error. The output files are scratchFolder/run.out and run.err.
struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
RunResult Run(const std::vector<std::string>& argv, const Environment& extraEnv, const std::string& scratchFolder,
              unsigned timeoutMs = 60000);

}  // namespace skyplate::tests
