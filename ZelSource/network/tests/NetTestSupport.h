#pragma once
// Helpers for the network tests: log settings that show every level, a connected pair of ZelTCPManager
// objects on loopback, and a datagram sink.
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
#include "tests/support/Network.h"
#include "tests/support/OutputCapture.h"

namespace ZelSource::testing {

// Every level to standard error, for the whole test program.
inline void LogEverything() { LogSettings() = skyplate::tests::LogEverything(L"Test : "); }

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

}  // namespace ZelSource::testing
