#pragma once
// The service control manager: systemd. A service is the unit "<name>.service" in the unit folder;
// systemctl (found on PATH) is asked for everything else. A program started by the manager tells it
// its status through notification datagrams.
//
// The unit folder comes from the environment at each call, so that tests can point it at a folder of
// their own:
//   SKYPLATE_UNIT_DIR   default "/etc/systemd/system"
//
// Error contract: every function that returns false leaves errno telling why (the system call that
// failed, or ECHILD when systemctl could not be run or ended with a status other than 0).
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZelSource {

// What the manager says of a unit (systemctl's ActiveState, as the designed service states).
enum class ServiceState {
    StartPending,  // activating
    Running,       // active, reloading
    StopPending,   // deactivating
    Stopped,       // inactive, failed
};

// What the unit file of a service holds.
struct ServiceUnit {
    std::string name;              // the unit is "<name>.service"
    std::string programPath;       // ExecStart=, quoted
    std::string workingDirectory;  // WorkingDirectory=
    unsigned restartDelaySeconds = 3;
};

std::string ServiceUnitFolder();
std::string ServiceUnitFileName(const std::string& serviceName);  // "<name>.service"
std::string ServiceUnitPath(const std::string& serviceName);      // in the unit folder

// The unit file's text: Type=notify, the program, its folder, User=root, restart on failure after the
// delay with no start limit, KillMode=process (a program the service started, such as the configuration
// program in the user's session or the builder that its crash filter starts, outlives it), a watchdog of
// 10 s (WatchdogSec=; the service keeps it while its loops run), wanted by multi-user.target.
std::string ServiceUnitText(const ServiceUnit& unit);

// "Opening the manager": its unit folder is there.
bool IsServiceManagerAvailable();
// "Installed": the unit file exists.
bool IsServiceUnitInstalled(const std::string& serviceName);
// Writes the unit file (through a temporary file beside it), then daemon-reload and enable. A unit that
// the manager refused is removed again. False on failure.
bool InstallServiceUnit(const ServiceUnit& unit);
// disable, remove the unit file, daemon-reload. False when the file could not be removed.
bool RemoveServiceUnit(const std::string& serviceName);

// Where the manager finds a unit's file, wherever that is (a package's folder, the unit folder, a
// runtime folder), and whether it starts at boot.
struct UnitFileFacts {
    std::string fragmentPath;  // empty: the manager knows no file of that name
    bool enabled = false;      // UnitFileState enabled, enabled-runtime, static, alias or generated
};
// systemctl show -p LoadState -p FragmentPath -p UnitFileState; none when systemctl fails or answers
// without LoadState (no running manager, a stand-in that does not know the property).
std::optional<UnitFileFacts> QueryUnitFile(const std::string& unitName);

// Unit names here are full names ("SkyPlateService.service", "foo.service").
// systemctl enable / disable of a unit whose file the manager has found.
bool EnableUnit(const std::string& unitName);
bool DisableUnit(const std::string& unitName);
// systemctl start/stop --no-block: the request is queued, nothing waits for it.
bool StartUnit(const std::string& unitName);
bool StopUnit(const std::string& unitName);
// systemctl show -p ActiveState --value; none when systemctl fails or names a state we do not know.
std::optional<ServiceState> QueryUnitState(const std::string& unitName);
// The services among the units that systemctl list-dependencies --reverse --plain names (the unit itself
// and targets left out: a target that wants the service is no service that depends on it), in the order
// named, each once, active ones only. None when systemctl fails.
std::optional<std::vector<std::string>> ActiveDependentServices(const std::string& unitName);

// Runs systemctl with these arguments and waits; its standard output into output when given. False when
// it could not be started or ended with a status other than 0.
bool RunSystemctl(const std::vector<std::string>& arguments, std::string* output = nullptr);

// The manager's side of a running service: the process was started by the manager when NOTIFY_SOCKET is
// set.
bool IsStartedByServiceManager();
// Sends one notification datagram ("STATUS=RUNNING\nREADY=1") to NOTIFY_SOCKET (a path, or "@name" for an
// abstract socket). False when there is no socket or the send failed.
bool NotifyServiceManager(const std::string& assignments);

// ---- Unhandled-exception filter ----
// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT and a std::terminate handler. The first
// crash of the process, on whichever thread, calls filter once on that thread; then the default action is
// restored and the signal raised again (abort for std::terminate), so the process ends as it would have.
// The filter runs in a signal handler: it may only use the async-signal-safe helpers below, its own
// prepared data and atomics. Installing again replaces the filter.
using CrashFilterFunction = void (*)();
void InstallCrashHandlers(CrashFilterFunction filter);

// One whole log line, written with one write(2) to standard error, composed without allocation or locks:
// the local-time stamp "YYYY:MM:DD HH:MM " (the time zone offset is taken when the crash handlers are
// installed), the prefixes and the message. Async-signal-safe.
void WriteCrashLogLine(const char* programPrefix, const char* levelPrefix, const char* message);

// A program prepared for a start from a crash handler: its words are copied beforehand, and Start
// forks and executes it in a session of its own with no signal blocked, standard descriptors only, not
// waiting for it. Start is async-signal-safe; true when the fork succeeded.
class DetachedProgram {
public:
    DetachedProgram() = default;
    DetachedProgram(const DetachedProgram&) = delete;  // the word pointers point into the object itself
    DetachedProgram& operator=(const DetachedProgram&) = delete;

    // Copies the words; false (and nothing to start) when they do not fit. Not while Start may run.
    bool Prepare(const std::vector<std::string>& argv);
    bool Start() const;

private:
    static constexpr size_t kMostWords = 8;
    static constexpr size_t kStorage = 4096;
    char storage_[kStorage] = {};
    char* argv_[kMostWords + 1] = {};
    std::atomic<bool> ready_{false};
};

}  // namespace ZelSource
