#pragma once
// Process control for the installer helper: run a program hidden and wait for it, stop a program by name,
// start the service through the service manager, and the install mutex.
#include <cstdint>
#include <string>
#include <vector>

namespace ZelSource {

// Result codes of KillProcessByName that occur here.
enum KillProcessResult : int {
    KILL_PROCESS_DONE = 0,
    KILL_PROCESS_TERMINATE_FAILED = 602,  // found, but it could not be stopped
    KILL_PROCESS_NOT_FOUND = 603,
    KILL_PROCESS_ACCESS_DENIED = 604,  // found, but not ours to stop
    KILL_PROCESS_BAD_NAME = 632,       // empty or longer than 260 characters
    KILL_PROCESS_ENUMERATION_FAILED = 701,
};

// Splits a command line into words at blanks and tabs; double quotes group words and are removed.
std::vector<std::string> SplitCommandLine(const std::wstring& commandLine);

// Starts the command line without a shell and waits for it without a time limit. The first word names the
// program: a name ending in ".exe" means the program without that suffix; a name without "/" is looked for in
// the running program's folder, then in the current directory, then on PATH. Standard input, output and error
// are inherited, no other descriptor is. A program killed by a signal counts as exit code 128 + signal.
// Returns false when the program could not be started (exitCode untouched).
bool RunHiddenAndWait(const std::wstring& commandLine, uint32_t& exitCode);
// The same; 0 when the program could not be started.
uint32_t RunHidden(const std::wstring& commandLine);
// Runs the program of argv[0] (found on PATH when it holds no "/") with these arguments and waits; false when
// it could not be started.
bool RunProgramAndWait(const std::vector<std::string>& argv, uint32_t& exitCode);

// Stops (SIGKILL) the first process, in /proc order, whose executable name matches, compared in upper case;
// "SkyPlateService.exe" names the program "SkyPlateService". A process's name is the base name of its
// executable, else its command name; exited processes that wait to be reaped never match. Returns a
// KillProcessResult. A process that runs in the control group of managedUnit (a service the service manager
// runs, e.g. "SkyPlateService.service") is the manager's to stop and never matches.
int KillProcessByName(const std::wstring& executableName, const std::string& managedUnit = {});

// 1 when this process may signal other users' processes (effective user root, or CAP_KILL), else 0.
int EnableDebugPrivilege();

// Whether the system runs a 64-bit kernel, whatever this process was built for.
bool IsSystem64Bit();

// Asks the service manager to start the unit "<serviceName>.service" without waiting for it to be up
// (systemctl found on PATH). True when systemctl ran and accepted the request.
bool StartServiceByManager(const std::string& serviceName);

// A system-wide named mutex: the file "<name>.lock" in a folder only root (or the running user) can write,
// SKYPLATE_LOCK_DIR when set (tests), else /run/skyplate (made when missing), held open while the object
// lives. Nobody waits on it: its existence tells that an install is under way. A folder that someone else
// could write into, a folder or lock file that is a symbolic link or another user's file is refused
// (EPERM, ELOOP): no other user can plant the name.
class ZelNamedMutex {
public:
    explicit ZelNamedMutex(const std::string& name);
    ~ZelNamedMutex();
    ZelNamedMutex(const ZelNamedMutex&) = delete;
    ZelNamedMutex& operator=(const ZelNamedMutex&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Error() const { return error_; }  // errno of a failed creation

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace ZelSource
