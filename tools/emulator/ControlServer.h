#pragma once
// Carries the control channel: lines from standard input (replies on standard output) and from the
// connections of a Unix stream socket (replies on the same connection). Every line gets exactly one
// reply line. Each socket connection has a thread of its own, so a "wait" on one never holds up another.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/emulator/ControlCommands.h"

namespace skyplate::emulator {

class ControlServer {
public:
    explicit ControlServer(ControlCommands& commands) : commands_(commands) {}
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Reads commands from standard input until it ends; its end asks the emulator to quit.
    void ServeStandardInput();
    // Listens on a Unix stream socket (a file of that name is replaced). False with a reason.
    bool ListenOn(const std::string& path, std::string& error);
    void Stop();

private:
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void Accept();
    void JoinFinishedConnections();  // with lock_ held

    ControlCommands& commands_;
    std::string socketPath_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread stdinThread_;
    std::thread acceptThread_;
    std::mutex lock_;  // guards connections_
    std::vector<Connection> connections_;
};

}  // namespace skyplate::emulator
