/*
 * Sends one line to a Unix stream socket and reads back the single line it answers, on a fresh
 * connection each call.
 */
#include "tests/support/EmulatorControl.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace skyplate::tests {

std::string EmulatorCommand(const std::string& controlSocket, const std::string& line, unsigned timeoutMs) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, controlSocket.c_str(), sizeof(address.sun_path) - 1);
    std::string reply;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = line + "\n";
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; a short send gives an empty
        // reply.
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char ch = 0;
            pollfd ready{fd, POLLIN, 0};
            // timeoutMs bounds the wait for each byte, not the whole reply; the newline is
            // dropped.
            while (poll(&ready, 1, static_cast<int>(timeoutMs)) == 1 && recv(fd, &ch, 1, 0) == 1 && ch != '\n')
                reply += ch;
        }
    }
    if (fd >= 0) close(fd);
    return reply;
}

}  // namespace skyplate::tests
