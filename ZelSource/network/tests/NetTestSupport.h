#pragma once
// Helpers for the network tests: what the process writes to standard error during a span, log settings
// that show every level, and a connected pair of ZelTCPManager objects on loopback.
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "ZelSource/ZelLog.h"
#include "ZelSource/network/ZelTCPManager.h"

namespace ZelSource::nettest {

// Standard error goes into a temporary file until Finish, which puts it back and returns the text.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() { Finish(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string Finish() {
        if (saved_ < 0) return text_;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        std::rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text_.append(buffer, n);
        std::fclose(file_);
        return text_;
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    std::string text_;
};

// Tests that bind fixed ports or look names up run only where the loopback interface is the only one:
// in a network namespace of their own, so that they collide with nothing and send nothing off the machine.
inline bool InPrivateNetworkNamespace() {
    struct if_nameindex* interfaces = if_nameindex();  // asks the kernel about the caller's own namespace
    if (!interfaces) return false;
    bool onlyLoopback = true;
    for (struct if_nameindex* entry = interfaces; entry->if_index != 0; ++entry) {
        if (std::string(entry->if_name) != "lo") onlyLoopback = false;
    }
    if_freenameindex(interfaces);
    return onlyLoopback;
}

// Every level to standard error, for the whole test program.
inline void LogEverything() {
    ZelLogSettings& settings = LogSettings();
    settings.enabled = true;
    settings.minimumLevel = LOG_DEBUG;
    settings.targetFlags = LOG_TO_DEBUGGER;
    settings.programPrefix = L"Test : ";
}

// A listener on an ephemeral loopback port, an outgoing connection to it and the accepted end.
struct LoopbackPair {
    ZelTCPManager listener;
    ZelTCPManager client;    // outgoing role
    ZelTCPManager accepted;  // accepted role, blocking unless asked otherwise

    explicit LoopbackPair(bool acceptedBlocking = true, bool clientBlocking = true) {
        EXPECT_TRUE(listener.CreateSocket());
        EXPECT_TRUE(listener.Bind(0, "127.0.0.1"));
        EXPECT_TRUE(listener.Listen());
        EXPECT_TRUE(client.Connect("127.0.0.1", listener.LocalPort(), clientBlocking));
        EXPECT_TRUE(listener.Accept(accepted));
        accepted.SetUpAccepted(7, acceptedBlocking);
    }
};

// A datagram socket on an ephemeral loopback port, in the place of an OSC receiver.
class DatagramSink {
public:
    DatagramSink() {
        socket_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t size = sizeof local;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &size);
        port_ = ntohs(local.sin_port);
        const timeval wait{5, 0};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~DatagramSink() { close(socket_); }
    int Port() const { return port_; }
    // The next datagram; empty when none came within 5 s.
    std::string Receive() {
        char buffer[65536];
        const ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    int socket_ = -1;
    int port_ = 0;
};

// Reads from a blocking manager until exactly count bytes came (or the peer closed).
inline std::string ReadExactly(ZelTCPManager& from, size_t count) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < count) {
        const int n = from.ReceiveRaw(buffer, static_cast<int>(std::min(sizeof buffer, count - bytes.size())));
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

}  // namespace ZelSource::nettest
