// SkyPlateNotifyListener SOCKET: the service manager's side of NOTIFY_SOCKET for shell scripts that run
// the service themselves (scripts/run-demo.sh). Binds a datagram socket at SOCKET, prints "listening"
// once it is bound, then every notification as one line (its "\n"-separated assignments joined by
// spaces). Ends after a STATUS=STOPPED notification, or on SIGTERM or SIGINT; removes SOCKET when it
// ends. Exit 0, or 1 when the socket cannot be bound, 2 for a bad command line.
#include <signal.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "tools/demo/NotifySocket.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

void InstallStopHandlers() {
    struct sigaction action {};
    action.sa_handler = RequestStop;  // no SA_RESTART: the waiting receive returns at once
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
    InstallStopHandlers();
    skyplate::tools::NotifySocket socket(argv[1]);
    if (!socket.Bound()) {
        std::fprintf(stderr, "SkyPlateNotifyListener: cannot bind %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    bool stopped = false;
    while (!stopRequested && !stopped) {
        const std::optional<std::string> datagram = socket.Receive(-1);
        if (!datagram) continue;  // a stop signal: the loop looks at its flag
        const std::string line = OneLine(*datagram);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        stopped = skyplate::tools::StatusOf(*datagram) == "STOPPED";
    }
    return 0;
}
