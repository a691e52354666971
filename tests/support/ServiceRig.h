#pragma once
// The service with emulated frames, run as a whole: a copy of the install folder, the frame emulator
// program, and the service program started with this process as its service manager (a NOTIFY_SOCKET
// datagram socket it reads, SIGTERM to stop). The service's ports are fixed (TCP 3000 and 28875, UDP
// 3333): whoever runs the service runs in a network namespace of its own.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"
#include "tools/demo/NotifySocket.h"

namespace skyplate::tests {

using tools::NotifySocket;
using tools::StatusOf;

// A temporary install folder: copies (not links: the program finds its folder from /proc/self/exe) of
// the service program and the libraries it loads (the core library unless left out), Data/, a device
// folder for the emulated frames, a unit folder, and stand-ins that append their command lines to
// calls.log: a SkyPlateBuilder (a crash of the service is seen and never reaches a real service
// manager) and a systemctl on PATH.
class InstallCopy {
public:
    explicit InstallCopy(bool withCoreLibrary = true);
    const std::string& Path() const { return folder_.Path(); }
    std::string File(const std::string& name) const { return folder_.File(name); }
    std::string Service() const { return File("SkyPlateService"); }
    std::string UnitFile() const { return File("units/SkyPlateService.service"); }
    std::string DeviceFolder() const { return File("dev"); }
    std::vector<std::string> Calls() const { return Lines(ReadFile(File("calls.log"))); }
    std::vector<std::string> BuilderCalls() const { return LinesWith(ReadFile(File("calls.log")), "builder "); }
    std::vector<std::string> EventLog() const { return Lines(ReadFile(File("events.log"))); }
    // What every run of the service program gets: device folder, event log, unit folder, and PATH with
    // the stand-ins first.
    Environment ServiceEnvironment() const;

    // A verb run as an administrator runs it (never with a NOTIFY_SOCKET of a manager that started the
    // runner), with extra variables; its exit code (-1 when it did not end within a minute) and output.
    struct VerbResult : RunResult {
        double milliseconds = 0;
    };
    VerbResult RunVerb(const std::vector<std::string>& arguments, const Environment& extraEnv = {}) const;

private:
    TempFolder folder_;
};

// The service program run as the service.
class ServiceProcess {
public:
    // launcher: words put before the program (a namespace to run it in), none by default.
    explicit ServiceProcess(const InstallCopy& install, const Environment& extraEnv = {},
                            const std::vector<std::string>& launcher = {});
    // True once it has reported START_PENDING and then RUNNING.
    bool WaitRunning(unsigned timeoutMs = 15000);
    // SIGTERM; the STATUS values that follow, up to and including STOPPED (empty when that never came).
    std::vector<std::string> Stop(unsigned timeoutMs = 20000);
    // The STATUS values received within timeoutMs, until and including wanted; empty when it did not come.
    std::vector<std::string> StatusesUntil(const std::string& wanted, unsigned timeoutMs);
    NotifySocket& Notifications() { return notify_; }
    ChildProcess& Program() { return *process_; }
    pid_t Pid() const { return process_->Pid(); }
    std::string Log() const { return ReadFile(errFile_); }
    std::string DescribeEnd();  // for failure messages: the exit status and the log's tail

private:
    NotifySocket notify_;
    std::string errFile_;
    std::unique_ptr<ChildProcess> process_;
};

// The frame emulator program with its sockets in a device folder, driven through its control socket;
// with the virtual driver device (unless left out) writing its decoded reports into a file.
class EmulatorProcess {
public:
    // frames: one "--frame" value each (empty: one frame of the default preset).
    EmulatorProcess(const std::string& deviceFolder, const std::vector<std::string>& frames,
                    const std::string& scratchFolder, bool withDriver = true);
    bool Ready() const { return ready_; }
    pid_t Pid() const { return process_->Pid(); }
    // One control line; its reply ("ok ..." or "error ..."), empty when none came within timeoutMs.
    std::string Command(const std::string& line, unsigned timeoutMs = 65000);
    // The value of KEY in the "status" reply of frame n ("plugged", "scans", "restarts", ...).
    std::string StatusField(int frame, const std::string& key);
    long RequestCount(int frame, int packetIdentifier);
    std::string DriverLog() const { return ReadFile(driverLog_); }
    std::string Log() const { return ReadFile(errFile_); }

private:
    std::string control_;
    std::string driverLog_;
    std::string errFile_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// A scenario file's text: finger `finger` down at (0.2, y), then gliding to 0.8 and back along y, one
// way a second, for about the given time; so that background learning never takes it for the frame.
std::string BackAndForthScenario(int finger, double y, int seconds);

}  // namespace skyplate::tests
