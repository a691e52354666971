/*
 * Reads a process's memory, CPU time, thread, file and context-switch figures from its /proc
 * entries, and lists its open descriptors with socket details for failure messages.
 * DescribeOpenFiles matches socket inodes against the tables SocketsByInode reads from the
 * process's own /proc net view.
 */
#include "tests/support/ProcessUsage.h"

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "tests/support/Files.h"

namespace skyplate::tests {

namespace fs = std::filesystem;

ProcessUsage ReadProcessUsage(pid_t pid) {
    ProcessUsage usage;
    const std::string folder = "/proc/" + std::to_string(pid);
    for (const std::string& line : Lines(ReadFile(folder + "/status"))) {
        std::istringstream fields(line);
        std::string key;
        long value = 0;
        // A line such as "VmRSS:   1234 kB" gives key VmRSS: and value 1234.
        fields >> key >> value;
        if (key == "VmRSS:") usage.residentKb = value;
        if (key == "VmHWM:") usage.peakResidentKb = value;
        if (key == "Threads:") usage.threads = static_cast<int>(value);
    }
    // /proc/PID/stat: the command name may hold spaces; utime and stime are fields 14 and 15.
    const std::string stat = ReadFile(folder + "/stat");
    // The last ')' ends the name even if the name itself holds one. The text after ") " starts at
    // field 3, so fields 14 and 15 are values 11 and 12.
    const size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return usage;
    std::istringstream fields(stat.substr(nameEnd + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    // A short or unreadable stat returns early, and valid stays false.
    if (values.size() < 13) return usage;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    // Example: 200 user and 50 system ticks at 100 ticks a second give 2.5 s.
    usage.cpuSeconds = (std::stod(values[11]) + std::stod(values[12])) / ticks;
    if (DIR* fds = opendir((folder + "/fd").c_str())) {
        while (dirent* entry = readdir(fds)) usage.openFiles += entry->d_name[0] != '.';
        closedir(fds);
    }
    std::error_code error;
    // Threads that already exited are not listed under task, so their switches are not counted.
    for (const fs::directory_entry& task : fs::directory_iterator(folder + "/task", error)) {
        for (const std::string& line : Lines(ReadFile(task.path().string() + "/status"))) {
            std::istringstream fields(line);
            std::string key;
            long value = 0;
            fields >> key >> value;
            if (key == "voluntary_ctxt_switches:") usage.voluntarySwitches += value;
            if (key == "nonvoluntary_ctxt_switches:") usage.involuntarySwitches += value;
        }
    }
    // A process with no VmRSS figure, or none readable, is not valid.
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
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
              inode) ||
            slot == "sl")
            continue;
        // Only the port after the colon is kept: local 0100007F:0D05 gives 0D05, which is port
        // 3333.
        sockets[inode] =
            "tcp " + local.substr(local.find(':') + 1) + "->" + remote.substr(remote.find(':') + 1) + " state " + state;
    }
    for (const std::string& line : Lines(ReadFile(netFolder + "/unix"))) {
        std::istringstream fields(line);
        std::string address, references, protocol, flags, type, state, inode, path;
        // Header lines start with "sl" or "Num"; a unix socket with no path is shown as (unnamed).
        if (fields >> address >> references >> protocol >> flags >> type >> state >> inode && address != "Num")
            sockets[inode] = "unix " + (fields >> path ? path : std::string("(unnamed)"));
    }
    return sockets;
}

}  // namespace

std::string DescribeOpenFiles(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    const std::map<std::string, std::string> sockets = SocketsByInode(folder + "/net");
    std::string text;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder + "/fd", error)) {
        // A link that cannot be read gives an empty target.
        const std::string target = fs::read_symlink(entry.path(), error).string();
        text += entry.path().filename().string() + " -> " + target;
        if (target.rfind("socket:[", 0) == 0) {
            // socket:[12345] gives 12345: the 8-character prefix and the closing bracket are cut
            // off.
            auto known = sockets.find(target.substr(8, target.size() - 9));
            if (known != sockets.end()) text += " " + known->second;
        }
        text += "\n";
    }
    return text;
}

}  // namespace skyplate::tests
