#include "ZelSource/platform/TcpSocketTable.h"

#include <dirent.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ZelSource {

namespace {

constexpr std::array<uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

std::array<uint8_t, 16> MappedIpv4(const uint8_t* ipv4) {
    std::array<uint8_t, 16> address{};
    std::memcpy(address.data(), kMappedPrefix.data(), kMappedPrefix.size());
    std::memcpy(address.data() + 12, ipv4, 4);
    return address;
}

bool ParseHex(const std::string& text, unsigned long long& value) {
    if (text.empty() || text.size() > 16) return false;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 16);
    return end == text.c_str() + text.size();
}

// "0100007F:0BB8": the kernel prints each 32-bit word of the address as the number that its bytes make in
// host order, so the word's bytes in memory are the address bytes again.
bool ParseEndpoint(const std::string& text, bool ipv6, TcpEndpoint& endpoint) {
    const size_t words = ipv6 ? 4 : 1;
    const size_t colon = text.find(':');
    if (colon != words * 8) return false;
    uint8_t bytes[16] = {};
    for (size_t word = 0; word < words; ++word) {
        unsigned long long value = 0;
        if (!ParseHex(text.substr(word * 8, 8), value)) return false;
        const uint32_t native = static_cast<uint32_t>(value);
        std::memcpy(bytes + word * 4, &native, 4);
    }
    unsigned long long port = 0;
    if (!ParseHex(text.substr(colon + 1), port) || port > 0xFFFF) return false;
    endpoint.port = static_cast<uint16_t>(port);
    if (ipv6)
        std::memcpy(endpoint.address.data(), bytes, 16);
    else
        endpoint.address = MappedIpv4(bytes);
    return true;
}

// "  0: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 12345 ..."
bool ParseRow(const std::string& line, bool ipv6, TcpSocketEntry& entry) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        return false;
    if (slot.empty() || slot.back() != ':') return false;
    unsigned long long stateValue = 0, uidValue = 0, inodeValue = 0;
    char* end = nullptr;
    uidValue = std::strtoull(uid.c_str(), &end, 10);
    if (end != uid.c_str() + uid.size() || uidValue > 0xFFFFFFFFull) return false;
    inodeValue = std::strtoull(inode.c_str(), &end, 10);
    if (end != inode.c_str() + inode.size()) return false;
    if (!ParseHex(state, stateValue) || !ParseEndpoint(local, ipv6, entry.local) ||
        !ParseEndpoint(remote, ipv6, entry.remote))
        return false;
    entry.state = static_cast<int>(stateValue);
    entry.uid = static_cast<uint32_t>(uidValue);
    entry.inode = inodeValue;
    return true;
}

std::string ReadWholeFile(const char* path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<TcpEndpoint> SocketEndpoint(int fd, bool peer) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    sockaddr* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? getpeername(fd, raw, &length) : getsockname(fd, raw, &length)) != 0) return std::nullopt;
    return TcpEndpointOf(raw, length);
}

bool IsNumber(const char* text) {
    if (!*text) return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

bool ProcessHasSocket(const std::string& pid, const std::string& link) {
    const std::string folder = "/proc/" + pid + "/fd";
    DIR* descriptors = opendir(folder.c_str());
    if (!descriptors) return false;  // gone, or not ours to look into
    bool found = false;
    char target[64];
    while (dirent* entry = readdir(descriptors)) {
        if (!IsNumber(entry->d_name)) continue;
        const std::string path = folder + "/" + entry->d_name;
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        if (link.compare(0, std::string::npos, target, static_cast<size_t>(length)) == 0) {
            found = true;
            break;
        }
    }
    closedir(descriptors);
    return found;
}

}  // namespace

std::optional<TcpEndpoint> TcpEndpointOf(const sockaddr* address, socklen_t length) {
    TcpEndpoint endpoint;
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        endpoint.address = MappedIpv4(reinterpret_cast<const uint8_t*>(&ipv4->sin_addr));
        endpoint.port = ntohs(ipv4->sin_port);
        return endpoint;
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        const auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
        std::memcpy(endpoint.address.data(), &ipv6->sin6_addr, 16);
        endpoint.port = ntohs(ipv6->sin6_port);
        return endpoint;
    }
    return std::nullopt;
}

std::vector<TcpSocketEntry> ParseTcpSocketTable(const std::string& text, bool ipv6) {
    std::vector<TcpSocketEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        TcpSocketEntry entry;
        if (ParseRow(line, ipv6, entry)) entries.push_back(entry);
    }
    return entries;
}

std::vector<TcpSocketEntry> ReadTcpSocketTables() {
    std::vector<TcpSocketEntry> entries = ParseTcpSocketTable(ReadWholeFile("/proc/net/tcp"), false);
    std::vector<TcpSocketEntry> ipv6 = ParseTcpSocketTable(ReadWholeFile("/proc/net/tcp6"), true);
    entries.insert(entries.end(), ipv6.begin(), ipv6.end());
    return entries;
}

std::optional<uint32_t> LocalPeerUid(const std::vector<TcpSocketEntry>& table, const TcpEndpoint& ours,
                                     const TcpEndpoint& peer) {
    for (const TcpSocketEntry& entry : table) {
        if (entry.local == peer && entry.remote == ours) return entry.uid;
    }
    return std::nullopt;
}

std::optional<uint32_t> LocalPeerUidOfSocket(int fd) {
    std::optional<TcpEndpoint> ours = SocketEndpoint(fd, false);
    std::optional<TcpEndpoint> peer = SocketEndpoint(fd, true);
    if (!ours || !peer) return std::nullopt;
    return LocalPeerUid(ReadTcpSocketTables(), *ours, *peer);
}

std::optional<SocketHolder> FindSocketHolder(uint64_t inode) {
    if (inode == 0) return std::nullopt;
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    DIR* processes = opendir("/proc");
    if (!processes) return std::nullopt;
    std::optional<SocketHolder> holder;
    while (dirent* entry = readdir(processes)) {
        if (!IsNumber(entry->d_name) || !ProcessHasSocket(entry->d_name, link)) continue;
        std::string name = ReadWholeFile(("/proc/" + std::string(entry->d_name) + "/comm").c_str());
        if (!name.empty() && name.back() == '\n') name.pop_back();
        holder = SocketHolder{std::atoi(entry->d_name), name};
        break;
    }
    closedir(processes);
    return holder;
}

std::string DescribePortHolder(uint16_t port) {
    std::vector<TcpSocketEntry> table = ReadTcpSocketTables();
    // A listening socket first: that is what keeps the port; then any other socket on it.
    for (bool listening : {true, false}) {
        for (const TcpSocketEntry& entry : table) {
            if (entry.local.port != port || (entry.state == kTcpStateListen) != listening) continue;
            if (std::optional<SocketHolder> holder = FindSocketHolder(entry.inode))
                return "process " + std::to_string(holder->pid) + " (" + holder->name + ")";
        }
    }
    return "a process that cannot be seen";
}

}  // namespace ZelSource
