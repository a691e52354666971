#pragma once
// The service with emulated frames, run as a whole: a copy of the install folder, the frame emulator
// program, and the service program started with this process as its service manager (a NOTIFY_SOCKET
// datagram socket it reads, SIGTERM to stop). The service's ports are fixed (TCP 3000 and 28875, UDP
// 3333): whoever uses this runs in a network namespace of its own.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/integration/rig/RigProcess.h"

namespace skyplate::rig {

// A temporary install folder: copies (not links: the program finds its folder from /proc/self/exe) of
// the service program and the libraries it loads, Data/, a device folder for the emulated frames, and
// a SkyPlateBuilder stand-in that records every start in calls.log, so that a crash of the service is
// seen and never reaches a real service manager.
class InstallCopy {
public:
    InstallCopy();
    const std::string& Path() const { return folder_.Path(); }
    std::string File(const std::string& name) const { return folder_.File(name); }
    std::string Service() const { return File("SkyPlateService"); }
    std::string DeviceFolder() const { return File("dev"); }
    std::string BuilderCalls() const { return ReadFile(File("calls.log")); }
    // The variables every run of the service program gets: device folder, event log, unit folder.
    Environment ServiceEnvironment() const;

private:
    TempFolder folder_;
};

std::string EmulatorProgram();

// A datagram socket that stands for the service manager's NOTIFY_SOCKET.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path);
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;
    const std::string& Path() const { return path_; }
    // The next datagram within timeoutMs.
    std::optional<std::string> Receive(unsigned timeoutMs);

private:
    std::string path_;
    int fd_ = -1;
};

// The STATUS= value of a notification datagram.
std::string StatusOf(const std::string& datagram);

// The service program run as the service.
class ServiceProcess {
public:
    explicit ServiceProcess(const InstallCopy& install, const Environment& extraEnv = {});
    // True once it has reported START_PENDING and then RUNNING.
    bool WaitRunning(unsigned timeoutMs = 15000);
    // SIGTERM; the STATUS values that follow, up to and including STOPPED (empty when that never came).
    std::vector<std::string> Stop(unsigned timeoutMs = 20000);
    ChildProcess& Program() { return *process_; }
    pid_t Pid() const { return process_->Pid(); }
    std::string Log() const { return ReadFile(errFile_); }
    std::string DescribeEnd();  // for failure messages: the exit status and the log's tail

private:
    std::vector<std::string> StatusesUntil(const std::string& wanted, unsigned timeoutMs);

    NotifySocket notify_;
    std::string errFile_;
    std::unique_ptr<ChildProcess> process_;
};

// The frame emulator program with its sockets in a device folder, driven through its control socket,
// with the virtual driver device writing its decoded reports into a file.
class EmulatorProcess {
public:
    // frames: one "--frame" value each (empty: one frame of the default preset). Without driverDevice the
    // emulator leaves the virtual driver device to someone else (the input bridge).
    EmulatorProcess(const std::string& deviceFolder, const std::vector<std::string>& frames,
                    const std::string& scratchFolder, bool driverDevice = true);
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

// What /proc says about a process.
struct ProcessUsage {
    bool valid = false;
    long residentKb = 0;      // VmRSS
    long peakResidentKb = 0;  // VmHWM
    double cpuSeconds = 0;    // user + system
    int threads = 0;
    int openFiles = 0;
};
ProcessUsage ReadProcessUsage(pid_t pid);
// "fd -> target" for every open file of the process, one a line: what a failure message shows.
std::string DescribeOpenFiles(pid_t pid);

}  // namespace skyplate::rig
