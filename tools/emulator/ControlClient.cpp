/*
 * Connects once to a running emulator's control socket and sends each command as a newline-ended
 * line. It prints each reply as it arrives and returns an exit code: 0 when all succeeded, 3 when
 * some reply did not, and 1 when the socket cannot be reached or closes early.
 */
#include "tools/emulator/ControlClient.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace skyplate::emulator {

namespace {

constexpr int kAllOk = 0;
constexpr int kUnreachable = 1;
constexpr int kSomeFailed = 3;

// Reads one byte at a time so nothing past the reply's newline is consumed. It returns false when
// the peer closes or fails before a newline, so a partial last line is never taken as a reply.
bool ReadLine(int fd, std::string& line) {
    line.clear();
    char c;
    ssize_t n;
    while ((n = recv(fd, &c, 1, 0)) == 1 && c != '\n') line += c;
    return n == 1;
}

}  // namespace

int SendControlCommands(const std::string& socketPath, const std::vector<std::string>& commands) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy below also needs room for the terminating zero, so a path that exactly fills
    // sun_path is refused.
    if (socketPath.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "SkyPlateFrameEmulator: control socket path too long\n");
        return kUnreachable;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "SkyPlateFrameEmulator: cannot reach %s: %s\n", socketPath.c_str(), std::strerror(errno));
        if (fd >= 0) close(fd);
        return kUnreachable;
    }
    int result = kAllOk;
    for (const std::string& command : commands) {
        const std::string text = command + "\n";
        std::string reply;
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A short send
        // is treated like a close.
        if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size()) || !ReadLine(fd, reply)) {
            std::fprintf(stderr, "SkyPlateFrameEmulator: the emulator closed the control connection\n");
            close(fd);
            return kUnreachable;
        }
        std::printf("%s\n", reply.c_str());
        // Success means exactly "ok" or a reply beginning with "ok ", so "okay" counts as a
        // failure. Later commands still run after one fails.
        if (reply != "ok" && reply.rfind("ok ", 0) != 0) result = kSomeFailed;
    }
    close(fd);
    return result;
}

}  // namespace skyplate::emulator
