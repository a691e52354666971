/*
 * Starts and drives the service program and the frame emulator as separate processes inside a
 * temporary install folder, and reads /proc to describe them. InstallCopy copies the service
 * program and its libraries and writes a builder script that logs its calls. ServiceProcess starts
 * that copy with the install's variables plus NOTIFY_SOCKET pointing at a NotifySocket it owns,
 * and learns the service's state from the STATUS= lines of the datagrams sent there.
 * EmulatorProcess starts the emulator and sends it one line per connection over its control
 * socket. ReadProcessUsage and DescribeOpenFiles take snapshots of a process for comparisons and
 * failure messages.
 */
#include "tests/integration/rig/ServiceRig.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>

namespace skyplate::rig {

namespace fs = std::filesystem;

namespace {

// Where the build put the programs (compile definitions of this library).
const char* const kServiceProgram = SKYPLATE_RIG_SERVICE_PROGRAM;
const char* const kEmulatorProgram = SKYPLATE_RIG_EMULATOR_PROGRAM;

// The value-initialised address keeps the last byte of sun_path zero, so a path that is too long
// is cut rather than left unterminated.
sockaddr_un UnixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
}

void WriteExecutable(const std::string& path, const std::string& text) {
    WriteFile(path, text);
    chmod(path.c_str(), 0755);
}

std::string LastLines(const std::string& text, size_t count) {
    std::vector<std::string> lines = Lines(text);
    std::string tail;
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) tail += lines[i] + "\n";
    return tail;
}

}  // namespace

std::string EmulatorProgram() { return kEmulatorProgram; }

// ---- InstallCopy ----

InstallCopy::InstallCopy() {
    const fs::path built(kServiceProgram);
    // With default options copy_file throws if the target already exists or the copy fails, which
    // ends the constructor with that exception.
    fs::copy_file(built, Service());
    // The libraries it loads by name at run time come from its own folder (RPATH $ORIGIN).
    for (const char* library : {"libTessellor.so", "libIrisbank.so"}) {
        // A library that is absent next to the built program is skipped rather than failing the
        // copy.
        if (fs::exists(built.parent_path() / library)) fs::copy_file(built.parent_path() / library, File(library));
    }
    fs::create_directories(File("Data"));
    fs::create_directories(DeviceFolder());
    fs::create_directories(File("units"));
    // The script appends "builder" and its arguments to calls.log, one line per start, which
    // BuilderCalls reads back.
    WriteExecutable(File("SkyPlateBuilder"), "#!/bin/sh\necho \"builder $*\" >> " + File("calls.log") + "\n");
}

Environment InstallCopy::ServiceEnvironment() const {
    Environment environment{{"SKYPLATE_DEVICE_DIR", DeviceFolder()},
                            {"SKYPLATE_EVENT_LOG", File("events.log")},
                            {"SKYPLATE_UNIT_DIR", File("units")}};
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer intercepts dlopen, and the loader then searches libasan's run path instead of the
    // program's $ORIGIN: in sanitizer builds the install folder is named outright.
    environment["LD_LIBRARY_PATH"] = Path();
#endif
    return environment;
}

// ---- NotifySocket ----

NotifySocket::NotifySocket(const std::string& path) : path_(path) {
    // A datagram socket keeps each notification as one message, so one Receive gets one whole
    // notification.
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = UnixAddress(path);
    // A file left at the path by an earlier socket would make bind fail, so it is removed first.
    unlink(path.c_str());
    // When binding fails the socket is closed and fd_ becomes -1; Receive then returns nothing.
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

NotifySocket::~NotifySocket() {
    if (fd_ >= 0) close(fd_);
    // The socket file stays in the folder after close, so it is removed here.
    unlink(path_.c_str());
}

std::optional<std::string> NotifySocket::Receive(unsigned timeoutMs) {
    pollfd ready{fd_, POLLIN, 0};
    // A timeout, a poll error or a socket that never bound all give no datagram.
    if (fd_ < 0 || poll(&ready, 1, static_cast<int>(timeoutMs)) != 1) return std::nullopt;
    char buffer[4096];
    // A datagram longer than 4096 bytes is cut to the buffer's size.
    ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(got));
}

std::string StatusOf(const std::string& datagram) {
    for (const std::string& line : Lines(datagram)) {
        // rfind at position 0 tests for a prefix; the first STATUS= line wins, and a datagram
        // without one gives an empty status.
        if (line.rfind("STATUS=", 0) == 0) return line.substr(7);
    }
    return {};
}

// ---- ServiceProcess ----

ServiceProcess::ServiceProcess(const InstallCopy& install, const Environment& extraEnv)
    : notify_(install.File("notify")), errFile_(install.File("service.err")) {
    Environment environment = install.ServiceEnvironment();
    // Set after the install's variables and before the extras, so an extra can still replace it.
    environment["NOTIFY_SOCKET"] = notify_.Path();
    // Extras override same-named variables from the install.
    for (const auto& [name, value] : extraEnv) environment[name] = value;
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{install.Service()}, environment,
                                              install.File("service.out"), errFile_);
}

std::vector<std::string> ServiceProcess::StatusesUntil(const std::string& wanted, unsigned timeoutMs) {
    std::vector<std::string> statuses;
    const Clock::time_point start = Clock::now();
    while (MillisecondsSince(start) < timeoutMs) {
        std::optional<std::string> datagram =
            notify_.Receive(static_cast<unsigned>(timeoutMs - MillisecondsSince(start)));
        // A socket that stays silent ends the search early.
        if (!datagram) break;
        statuses.push_back(StatusOf(*datagram));
        // The statuses collected so far, the wanted one last.
        if (statuses.back() == wanted) return statuses;
    }
    // Not seeing the wanted status gives an empty list, whatever came before it.
    return {};
}

bool ServiceProcess::WaitRunning(unsigned timeoutMs) {
    // Exactly these two statuses in this order are required; any other status before RUNNING, or a
    // missing START_PENDING, counts as failure.
    return StatusesUntil("RUNNING", timeoutMs) == std::vector<std::string>{"START_PENDING", "RUNNING"};
}

std::vector<std::string> ServiceProcess::Stop(unsigned timeoutMs) {
    // Signal sends nothing to a child that has already been reaped.
    process_->Signal(SIGTERM);
    return StatusesUntil("STOPPED", timeoutMs);
}

std::string ServiceProcess::DescribeEnd() {
    // A zero timeout reaps the service if it has ended, without waiting.
    std::optional<int> status = process_->Wait(0);
    return (status ? "service ended with " + std::to_string(*status) : std::string("service still runs")) +
           "; its log ends with:\n" + LastLines(Log(), 30);
}

// ---- EmulatorProcess ----

EmulatorProcess::EmulatorProcess(const std::string& deviceFolder, const std::vector<std::string>& frames,
                                 const std::string& scratchFolder, bool driverDevice)
    : control_(scratchFolder + "/emulator.ctl"),
      driverLog_(scratchFolder + "/driver.log"),
      errFile_(scratchFolder + "/emulator.err") {
    std::vector<std::string> argv{kEmulatorProgram, "--dir", deviceFolder, "--control", control_, "--quiet"};
    // With a driver device the decoded reports go to driver.log in the scratch folder, which
    // DriverLog reads.
    if (driverDevice) argv.insert(argv.end(), {"--driver", "--driver-log", driverLog_});
    // Each frame becomes its own "--frame" pair; with none the emulator keeps its default.
    for (const std::string& frame : frames) {
        argv.push_back("--frame");
        argv.push_back(frame);
    }
    process_ = std::make_unique<ChildProcess>(argv, Environment{}, scratchFolder + "/emulator.out", errFile_);
    // info only receives stat's output, since just stat's success matters. The wait also ends when
    // the emulator exits first, and ready_ then stays false because it also requires the emulator
    // to be running afterwards.
    struct stat info {};
    // The control socket appears once every device is plugged in.
    ready_ = WaitUntil([&] { return stat(control_.c_str(), &info) == 0 || !process_->Running(); }, 10000) &&
             process_->Running();
}

std::string EmulatorProcess::Command(const std::string& line, unsigned timeoutMs) {
    // Each command opens a fresh connection, so replies to different commands never mix.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = UnixAddress(control_);
    std::string reply;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = line + "\n";
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end
        // the test runner.
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char ch = 0;
            pollfd ready{fd, POLLIN, 0};
            // Reads one byte at a time up to the newline, so nothing after the reply line is
            // taken; each byte may wait up to timeoutMs, so a slow reply can take longer in total.
            while (poll(&ready, 1, static_cast<int>(timeoutMs)) == 1 && recv(fd, &ch, 1, 0) == 1 && ch != '\n')
                reply += ch;
        }
    }
    if (fd >= 0) close(fd);
    // A failed connect, send or read gives an empty reply, or the part that arrived before it.
    return reply;
}

std::string EmulatorProcess::StatusField(int frame, const std::string& key) {
    // The reply is split on whitespace; e.g. "ok plugged=1 scans=40" with key scans gives "40".
    std::istringstream words(Command("@" + std::to_string(frame) + " status"));
    const std::string prefix = key + "=";
    for (std::string word; words >> word;) {
        if (word.rfind(prefix, 0) == 0) return word.substr(prefix.size());
    }
    return {};
}

long EmulatorProcess::RequestCount(int frame, int packetIdentifier) {
    const std::string reply = Command("@" + std::to_string(frame) + " count " + std::to_string(packetIdentifier));
    // Only a reply starting with "ok " is parsed, e.g. "ok 12" gives 12; any other reply gives -1,
    // and stol throws when the text after "ok " is no number.
    return reply.rfind("ok ", 0) == 0 ? std::stol(reply.substr(3)) : -1;
}

std::string BackAndForthScenario(int finger, double y, int seconds) {
    const std::string id = std::to_string(finger), line = " " + std::to_string(y);
    // The finger goes down at x 0.2 at time 0; each second starts a 900 ms glide, to 0.8 on even
    // seconds and back to 0.2 on odd ones, and the finger lifts at seconds*1000. E.g. 2 seconds:
    // down and glide to 0.8 at 0, glide to 0.2 at 1000, up at 2000.
    std::string text = "0 down " + id + " 0.2" + line + "\n";
    for (int second = 0; second < seconds; ++second)
        text += std::to_string(second * 1000) + " glide " + id + (second % 2 ? " 0.2" : " 0.8") + line + " 900\n";
    return text + std::to_string(seconds * 1000) + " up " + id + "\n";
}

// ---- ProcessUsage ----

ProcessUsage ReadProcessUsage(pid_t pid) {
    ProcessUsage usage;
    const std::string folder = "/proc/" + std::to_string(pid);
    // Each line is read as a key and a number in kB (or a count); lines in other forms give 0 and
    // match none of the keys.
    for (const std::string& line : Lines(ReadFile(folder + "/status"))) {
        std::istringstream fields(line);
        std::string key;
        long value = 0;
        fields >> key >> value;
        if (key == "VmRSS:") usage.residentKb = value;
        if (key == "VmHWM:") usage.peakResidentKb = value;
        if (key == "Threads:") usage.threads = static_cast<int>(value);
    }
    // /proc/PID/stat: the command name may hold spaces; utime and stime are fields 14 and 15.
    const std::string stat = ReadFile(folder + "/stat");
    // The name is in parentheses and may hold ')', so the last ')' ends it; the fields start two
    // bytes later, after the space.
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return usage;
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    // values[0] is field 3 (the state), so fields 14 and 15 are values[11] and values[12].
    if (values.size() < 13) return usage;
    // utime and stime are clock ticks; dividing by the tick rate gives seconds, e.g. 250 ticks at
    // 100 per second is 2.5 s.
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    usage.cpuSeconds = (std::stod(values[11]) + std::stod(values[12])) / ticks;
    if (DIR* fds = opendir((folder + "/fd").c_str())) {
        while (dirent* entry = readdir(fds)) usage.openFiles += entry->d_name[0] != '.';
        closedir(fds);
    }
    // A process that is gone leaves status unreadable, residentKb 0 and valid false.
    usage.valid = usage.residentKb > 0;
    return usage;
}

namespace {

// Socket inode -> what it is, from the process's view of /proc/net: "tcp PORT->PORT STATE" (ports and
// the state number in hexadecimal as the kernel writes them: 01 established, 08 close-wait, 0A listen)
// or "unix PATH".
std::map<std::string, std::string> SocketsByInode(const std::string& netFolder) {
    std::map<std::string, std::string> sockets;
    for (const std::string& line : Lines(ReadFile(netFolder + "/tcp"))) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The header line, whose first field is "sl", is skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode) ||
            slot == "sl")
            continue;
        // Addresses are written as hexadecimal IP and port separated by ':'; only the port after
        // ':' is kept.
        sockets[inode] = "tcp " + local.substr(local.find(':') + 1) + "->" + remote.substr(remote.find(':') + 1) +
                         " state " + state;
    }
    for (const std::string& line : Lines(ReadFile(netFolder + "/unix"))) {
        std::istringstream fields(line);
        std::string address, references, protocol, flags, type, state, inode, path;
        // The header line starts with "Num"; an unnamed socket has no path field.
        if (fields >> address >> references >> protocol >> flags >> type >> state >> inode && address != "Num")
            sockets[inode] = "unix " + (fields >> path ? path : std::string("(unnamed)"));
    }
    return sockets;
}

}  // namespace

std::string DescribeOpenFiles(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    // The process's own /proc/PID/net shows the sockets of its network namespace.
    const std::map<std::string, std::string> sockets = SocketsByInode(folder + "/net");
    std::string text;
    std::error_code error;
    // With an error_code a gone process gives an empty loop instead of an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder + "/fd", error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        text += entry.path().filename().string() + " -> " + target;
        if (target.rfind("socket:[", 0) == 0) {
            // Strips "socket:[" and the closing "]" to get the inode, e.g. "socket:[4711]" gives
            // "4711".
            auto known = sockets.find(target.substr(8, target.size() - 9));
            if (known != sockets.end()) text += " " + known->second;
        }
        text += "\n";
    }
    return text;
}

}  // namespace skyplate::rig
