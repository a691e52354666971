// SkyPlateNotifyListener SOCKET: the service manager's side of NOTIFY_SOCKET for shell scripts that run
// the service themselves (scripts/run-demo.sh). Binds a datagram socket at SOCKET, prints "listening"
// once it is bound, then every notification as one line (its "\n"-separated assignments joined by
// spaces). Ends after a STATUS=STOPPED notification, or on SIGTERM or SIGINT; removes SOCKET when it
// ends. Exit 0, or 1 when the socket cannot be bound, 2 for a bad command line.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = RequestStop;  // no SA_RESTART: the blocking receive returns with EINTR
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

std::string OneLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    for (char& c : text) {
        if (c == '\n') c = ' ';
        if (c == '\0' || c == '\r') c = '?';
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strlen(argv[1]) >= sizeof(sockaddr_un::sun_path)) {
        std::fprintf(stderr, "usage: %s SOCKET (a path shorter than %zu characters)\n", argv[0],
                     sizeof(sockaddr_un::sun_path));
        return 2;
    }
    const char* path = argv[1];
    InstallStopHandlers();
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof(address.sun_path) - 1);
    unlink(path);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "SkyPlateNotifyListener: cannot bind %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    bool stopped = false;
    while (!stopRequested && !stopped) {
        char buffer[4096];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;  // a stop signal: the loop looks at its flag
        if (got < 0) break;
        const std::string line = OneLine(std::string(buffer, static_cast<size_t>(got)));
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        stopped = line.rfind("STATUS=STOPPED", 0) == 0;
    }
    close(fd);
    unlink(path);
    return 0;
}
