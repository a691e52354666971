#pragma once
// The service program as its tests meet it: a copy in a temporary install folder, started as a separate
// process, with a test acting as the service manager (a notification socket, SIGTERM), a systemctl and a
// builder of the test's own that record what they are asked, and frames from the frame emulator.
#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace skyplate::service::host::testing {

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
void WriteScript(const std::string& path, const std::string& body);  // "#!/bin/sh", body, executable
std::vector<std::string> Lines(const std::string& text);
// The lines that contain the text.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part);
// Polls every 10 ms for at most timeoutMs; the condition's last value.
bool WaitUntil(const std::function<bool()>& condition, unsigned timeoutMs);
unsigned MillisecondsSince(const struct timespec& start);
struct timespec Now();

// A child process with the test's environment plus extra variables, its output into files.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv,
            const std::string& outFile, const std::string& errFile);
    ~Process();  // SIGKILL and reap when still running
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    void Signal(int signalNumber) const;
    // Waits at most timeoutMs for the end; the exit code, or 128 + signal. None while it still runs.
    std::optional<int> Wait(unsigned timeoutMs);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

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

// A temporary install folder: a copy of the service program (a copy, not a link: it finds its folder from
// /proc/self/exe), the core libraries unless left out, Data/, a builder and a systemctl of the test's own
// that append their command lines to calls.log, and a unit folder.
class InstallFolder {
public:
    explicit InstallFolder(bool withCoreLibrary = true);
    const std::string& Path() const { return folder_.Path(); }
    std::string File(const std::string& name) const { return folder_.File(name); }
    std::string Service() const { return folder_.File("SkyPlateService"); }
    std::string UnitFile() const { return folder_.File("units/SkyPlateService.service"); }
    std::string DeviceFolder() const { return folder_.File("dev"); }
    std::vector<std::string> Calls() const { return Lines(ReadFile(folder_.File("calls.log"))); }
    std::vector<std::string> EventLog() const { return Lines(ReadFile(folder_.File("events.log"))); }
    // The environment every run gets: event log, unit folder, device folder and PATH with the stand-ins first.
    std::map<std::string, std::string> Environment() const;

    struct VerbResult {
        int exitStatus = -1;
        std::string err;
        unsigned milliseconds = 0;
    };
    VerbResult RunVerb(const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& extraEnv = {}) const;

private:
    TempFolder folder_;
};

// The frame emulator program with its device sockets in a folder, driven through its control socket.
class Emulator {
public:
    // frames: one "--frame" value each (empty: one default frame).
    Emulator(const std::string& deviceFolder, const std::vector<std::string>& frames, const std::string& scratch);
    bool Ready() const { return ready_; }
    // One command line; the reply line ("ok ..." or "error ...").
    std::string Command(const std::string& line);

private:
    std::string control_;
    std::optional<Process> process_;
    bool ready_ = false;
};

// The service run by the test acting as its manager.
class RunningService {
public:
    // launcher: words put before the program (a namespace to run it in), none by default.
    RunningService(const InstallFolder& install, const std::map<std::string, std::string>& extraEnv = {},
                   const std::vector<std::string>& launcher = {});
    Process& Program() { return *process_; }
    NotifySocket& Notifications() { return notify_; }
    std::string Log() const { return ReadFile(errFile_); }
    // The STATUS values received within timeoutMs, until and including wanted; empty when it did not come.
    std::vector<std::string> StatusesUntil(const std::string& wanted, unsigned timeoutMs);

private:
    NotifySocket notify_;
    std::string errFile_;
    std::optional<Process> process_;
};

}  // namespace skyplate::service::host::testing
