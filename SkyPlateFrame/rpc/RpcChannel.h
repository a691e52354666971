#pragma once
// The RPC channel typed as the windows use it: the list of attached frames, and one request to the frame
// with a given identifier. It stands on the process's one client (RpcClient.h): one RpcChannel at a
// time, made once the service runs (the client never reconnects).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skyplate::frame::rpc {

class RpcChannel {
public:
    RpcChannel();   // creates and connects the process's client
    ~RpcChannel();  // destroys it
    RpcChannel(const RpcChannel&) = delete;
    RpcChannel& operator=(const RpcChannel&) = delete;

    bool Connected() const;
    // The identifier texts of the attached frames (command 1), in the service's order; none when the
    // request failed.
    std::vector<std::string> Frames();
    // One request to the frame with that identifier text: the answer, or none when the request failed.
    // expected 0 asks for no answer; success is then an empty answer.
    std::optional<std::vector<uint8_t>> Request(const std::string& frame, uint32_t command,
                                                const std::vector<uint8_t>& payload, int expected);
};

}  // namespace skyplate::frame::rpc
