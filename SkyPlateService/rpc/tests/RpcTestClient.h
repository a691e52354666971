#pragma once
// A plain TCP client of the RPC channel for the tests: it sends exactly the bytes a test gives it and
// reads what comes back, so that the server is judged on the wire and not through our own client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Protocol/RpcMessage.h"

namespace skyplate::service::rpc::testing {

using Bytes = std::vector<uint8_t>;

// A message with any name and kind; the name is copied into its 16 bytes as it is (no terminator added
// when it has 16 characters).
inline Bytes RawMessage(const std::string& name, uint32_t kind, const Bytes& payload) {
    Bytes message(protocol::kRpcHeaderLength + payload.size(), 0);
    for (size_t i = 0; i < name.size() && i < static_cast<size_t>(protocol::kRpcNameLength); ++i)
        message[i] = static_cast<uint8_t>(name[i]);
    for (int i = 0; i < 4; ++i) message[protocol::kRpcNameLength + i] = static_cast<uint8_t>(kind >> (8 * i));
    std::copy(payload.begin(), payload.end(), message.begin() + protocol::kRpcHeaderLength);
    return message;
}

inline Bytes RequestPayload(uint32_t key, uint32_t command, uint32_t expected, const Bytes& devicePayload = {}) {
    Bytes payload(protocol::kRpcRequestHeaderLength, 0);
    protocol::RpcRequestHeader header;
    header.serverKey = key;
    header.command = command;
    header.expectedLength = expected;
    protocol::WriteRpcRequestHeader(header, payload.data());
    payload.insert(payload.end(), devicePayload.begin(), devicePayload.end());
    return payload;
}

inline Bytes Request(uint32_t key, uint32_t command, uint32_t expected, const Bytes& devicePayload = {}) {
    return RawMessage(protocol::kRpcChannelName, protocol::RPC_KIND_REQUEST,
                      RequestPayload(key, command, expected, devicePayload));
}

class RpcTestClient {
public:
    // receiveBuffer: a receive buffer size for a client that means to let answers back up (0: default).
    explicit RpcTestClient(int port, int receiveBuffer = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && receiveBuffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) Close();
    }
    ~RpcTestClient() { Close(); }
    RpcTestClient(const RpcTestClient&) = delete;
    RpcTestClient& operator=(const RpcTestClient&) = delete;

    bool Connected() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // Closes with a reset instead of an orderly end: the client that vanishes.
    void Abort() {
        linger hard{1, 0};
        if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        Close();
    }

    bool Send(const Bytes& bytes) {
        return fd_ >= 0 && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // One received chunk within timeoutMs; nothing when none came or the server closed the connection.
    std::optional<Bytes> Receive(unsigned timeoutMs = 6000) {
        if (!WaitReadable(timeoutMs)) return std::nullopt;
        Bytes chunk(protocol::kRpcMaxMessage + 64);
        const ssize_t n = recv(fd_, chunk.data(), chunk.size(), 0);
        if (n <= 0) return std::nullopt;
        chunk.resize(static_cast<size_t>(n));
        return chunk;
    }

    // The payload of the response to request; nothing when none came.
    std::optional<Bytes> Exchange(const Bytes& request, unsigned timeoutMs = 6000) {
        if (!Send(request)) return std::nullopt;
        std::optional<Bytes> response = Receive(timeoutMs);
        if (!response || response->size() < static_cast<size_t>(protocol::kRpcHeaderLength)) return std::nullopt;
        return Bytes(response->begin() + protocol::kRpcHeaderLength, response->end());
    }

    // True once the server has closed the connection (an orderly end or a reset), within timeoutMs.
    bool WaitClosedByServer(unsigned timeoutMs) {
        if (!WaitReadable(timeoutMs)) return false;
        uint8_t byte;
        return recv(fd_, &byte, 1, MSG_PEEK) <= 0;
    }

private:
    bool WaitReadable(unsigned timeoutMs) {
        if (fd_ < 0) return false;
        pollfd entry{fd_, POLLIN, 0};
        return poll(&entry, 1, static_cast<int>(timeoutMs)) > 0;
    }

    int fd_ = -1;
};

}  // namespace skyplate::service::rpc::testing
