/*
 * Reads control lines from standard input on one thread and accepts socket connections on another,
 * giving each connection its own thread. Each complete line goes to ControlCommands, and its reply
 * is written back. Every loop polls in 200 ms slices and rechecks the stop flag and the quit
 * request. Stop writes an eventfd once and never reads it back, so it stays readable and wakes
 * every socket wait at once. Stop joins the accept thread, then the connections, then the
 * standard-input thread, and only then closes and unlinks the socket.
 */
#include "tools/emulator/ControlServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/emulator/EmulatorLog.h"

namespace skyplate::emulator {

namespace {

constexpr size_t kMaxLine = 4096;  // a longer line is answered with an error and dropped
constexpr size_t kMaxConnections = 32;
constexpr int kPollSliceMs = 200;

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        // Standard output may not be a socket; send then fails with ENOTSOCK and a plain write is
        // used instead.
        if (n < 0 && errno == ENOTSOCK) n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Splits what arrives on fd into lines and answers each; returns when the peer closes, the server
// stops (wakeFd readable) or a reply cannot be written.
void ServeLines(int fd, int wakeFd, const std::atomic<bool>& stopping, ControlCommands& commands) {
    std::string pending;
    bool overlong = false;
    char buffer[1024];
    while (!stopping && !commands.QuitRequested()) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // A time-out or error just loops back to recheck the flags. Standard input has no wake
        // descriptor, so only its own descriptor is polled.
        if (poll(waits, wakeFd >= 0 ? 2 : 1, kPollSliceMs) <= 0) continue;
        // The wake check comes before the read, so a stop ends the connection even while input is
        // waiting.
        if (waits[1].revents) return;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        pending.append(buffer, size_t(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // Accepts CRLF line ends.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // After an overflow, the next complete line gets the error instead of being run.
            const std::string reply = overlong ? "error line too long" : commands.Execute(line);
            overlong = false;
            // Replies to standard-input commands go to standard output.
            if (!WriteAll(fd == STDIN_FILENO ? STDOUT_FILENO : fd, reply + "\n")) return;
        }
        // Only a partial line that has grown past the limit is dropped.
        if (pending.size() > kMaxLine) {
            pending.clear();
            overlong = true;  // the rest of this line is dropped; its end gets the error
        }
    }
}

}  // namespace

ControlServer::~ControlServer() { Stop(); }

void ControlServer::ServeStandardInput() {
    stdinThread_ = std::thread([this] {
        ServeLines(STDIN_FILENO, -1, stopping_, commands_);
        // End of input, or a stop, asks the whole emulator to quit.
        commands_.RequestQuit();
    });
}

bool ControlServer::ListenOn(const std::string& path, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = "control socket path too long: " + path;
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Removes a leftover socket file so bind can succeed.
    unlink(path.c_str());
    if (listenFd_ < 0 || wakeFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenFd_, 8) != 0) {
        error = "cannot listen on control socket \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    socketPath_ = path;
    acceptThread_ = std::thread([this] { Accept(); });
    return true;
}

void ControlServer::Accept() {
    while (!stopping_ && !commands_.QuitRequested()) {
        pollfd waits[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // When the wake descriptor is readable, the loop goes round to recheck stopping_ and
        // exits.
        if (poll(waits, 2, kPollSliceMs) <= 0 || waits[1].revents) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> guard(lock_);
        // Finished threads are reaped on each new connection, so the limit counts only live ones.
        JoinFinishedConnections();
        if (connections_.size() >= kMaxConnections) {
            WriteAll(fd, "error too many control connections\n");
            close(fd);
            continue;
        }
        // The thread sets this flag last, after closing its descriptor, so a thread seen as
        // finished can be joined at once.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        connections_.push_back({std::thread([this, fd, finished] {
                                    ServeLines(fd, wakeFd_, stopping_, commands_);
                                    close(fd);
                                    *finished = true;
                                }),
                                finished});
    }
}

void ControlServer::JoinFinishedConnections() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (!*it->finished) {
            ++it;
            continue;
        }
        it->thread.join();
        it = connections_.erase(it);
    }
}

void ControlServer::Stop() {
    stopping_ = true;
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        ssize_t ignored = write(wakeFd_, &one, sizeof one);
        (void)ignored;
    }
    if (acceptThread_.joinable()) acceptThread_.join();
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (Connection& connection : connections_) connection.thread.join();
        connections_.clear();
    }
    if (stdinThread_.joinable()) stdinThread_.join();  // it polls, so it sees the stop within a slice
    if (listenFd_ >= 0) close(listenFd_);
    if (wakeFd_ >= 0) close(wakeFd_);
    if (!socketPath_.empty()) unlink(socketPath_.c_str());
    // Reset so a second Stop, such as the destructor's after an explicit one, closes nothing
    // twice.
    listenFd_ = wakeFd_ = -1;
}

}  // namespace skyplate::emulator
