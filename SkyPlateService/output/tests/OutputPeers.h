#pragma once
// Real peers of the touch outputs for the network-namespace tests: oscdump (liblo-tools) as the TUIO
// client, and a plain TCP client that cuts the XML stream at its zero bytes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace skyplate::service::outputtest {

// oscdump on a UDP port, its standard output read line by line.
class OscDump {
public:
    explicit OscDump(int port) {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        const std::string portText = std::to_string(port);
        char* argv[] = {const_cast<char*>("oscdump"), const_cast<char*>("-L"), const_cast<char*>(portText.c_str()),
                        nullptr};
        if (posix_spawnp(&pid_, "oscdump", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        output_ = pipeEnds[0];
    }
    ~OscDump() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) close(output_);
    }
    bool Running() const { return pid_ > 0; }

    // The next line without its time tag ("/tuio/2Dcur si \"fseq\" 3"); empty when none came in time.
    std::string ReadLine(int timeoutMs) {
        while (true) {
            const size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                const size_t space = line.find(' ');
                return space == std::string::npos ? line : line.substr(space + 1);
            }
            pollfd entry{output_, POLLIN, 0};
            if (poll(&entry, 1, timeoutMs) <= 0) return {};
            char buffer[4096];
            const ssize_t n = read(output_, buffer, sizeof buffer);
            if (n <= 0) return {};
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

    // The lines of the next whole bundle, up to and including its fseq message; empty when none came.
    std::vector<std::string> ReadBundle(int timeoutMs = 2000) {
        std::vector<std::string> lines;
        for (std::string line = ReadLine(timeoutMs); !line.empty(); line = ReadLine(timeoutMs)) {
            lines.push_back(line);
            if (line.find("\"fseq\"") != std::string::npos) return lines;
        }
        return {};
    }

    // Throws away everything that arrives within quietMs.
    void Drain(int quietMs) {
        while (!ReadLine(quietMs).empty()) {
        }
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
};

// A plain TCP client of the XML stream.
class XmlStreamClient {
public:
    XmlStreamClient() : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~XmlStreamClient() { Close(); }
    XmlStreamClient(const XmlStreamClient&) = delete;
    XmlStreamClient& operator=(const XmlStreamClient&) = delete;

    bool Connect(const char* address, int port) {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &target.sin_addr);
        return connect(socket_, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
    }

    // The next packet without its zero byte; empty when nothing whole came within timeoutMs.
    std::string ReadPacket(int timeoutMs) {
        while (true) {
            const size_t end = pending_.find('\0');
            if (end != std::string::npos) {
                std::string packet = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return packet;
            }
            pollfd entry{socket_, POLLIN, 0};
            if (poll(&entry, 1, timeoutMs) <= 0) return {};
            char buffer[65536];
            const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
            if (n <= 0) return {};
            pending_.append(buffer, static_cast<size_t>(n));
        }
    }

    void Close() {
        if (socket_ >= 0) close(socket_);
        socket_ = -1;
    }

private:
    int socket_;
    std::string pending_;
};

}  // namespace skyplate::service::outputtest
