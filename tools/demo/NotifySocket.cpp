/*
 * Binds a Unix datagram socket at a path, receives notification datagrams on it with an optional
 * timeout, and extracts their STATUS= value. A path too long for sun_path leaves the socket
 * unbound. Whatever was at the path is removed before binding, and the destructor removes the path
 * again only when the bind succeeded.
 */
#include "tools/demo/NotifySocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

namespace skyplate::tools {

NotifySocket::NotifySocket(const std::string& path) : path_(path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

NotifySocket::~NotifySocket() {
    if (fd_ < 0) return;
    close(fd_);
    unlink(path_.c_str());
}

std::optional<std::string> NotifySocket::Receive(int timeoutMs) {
    pollfd ready{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&ready, 1, timeoutMs) != 1) return std::nullopt;
    char buffer[4096];
    // A datagram longer than 4096 bytes is cut to the buffer's size.
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(got));
}

std::string StatusOf(const std::string& datagram) {
    std::istringstream lines(datagram);
    for (std::string line; std::getline(lines, line);) {
        // An rfind at position 0 matches only a line that starts with STATUS=; the first such line
        // wins.
        if (line.rfind("STATUS=", 0) == 0) return line.substr(7);
    }
    return {};
}

}  // namespace skyplate::tools
