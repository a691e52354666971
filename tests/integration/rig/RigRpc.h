#pragma once
// The RPC channel as the configuration program uses it: its client library (SkyPlateRpcClient),
// connected to the running service on 127.0.0.1:28875. The library keeps one client per process, so
// one RpcChannel at a time; make it after the service reports running (the client never reconnects).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skyplate::rig {

class RpcChannel {
public:
    RpcChannel();
    ~RpcChannel();
    RpcChannel(const RpcChannel&) = delete;
    RpcChannel& operator=(const RpcChannel&) = delete;

    bool Connected() const;
    // The identifier texts of the attached frames (command 1), in the service's order.
    std::vector<std::string> Frames();
    // Polls the frame list until it equals the wanted one.
    bool WaitForFrames(const std::vector<std::string>& wanted, unsigned timeoutMs = 15000);
    // One request to the frame with that identifier text: the answer, or none when the request failed.
    // expected 0 asks for no answer; success is then an empty answer.
    std::optional<std::vector<uint8_t>> Request(const std::string& frame, uint32_t command,
                                                const std::vector<uint8_t>& payload, int expected);
};

}  // namespace skyplate::rig
