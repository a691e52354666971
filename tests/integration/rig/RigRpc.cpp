/*
 * Wraps the RPC client library's per-process client for tests: construction creates it,
 * destruction destroys it, and every query goes through the library's free functions. Frames asks
 * the service for its device list and splits the reply into identifier texts. Request first
 * selects a device by its identifier in the library and then sends one command, sizing the answer
 * buffer from the expected length.
 */
#include "tests/integration/rig/RigRpc.h"

#include <algorithm>

#include "SkyPlateFrame/rpc/RpcClient.h"
#include "SkyPlateFrame/rpc/ZelRPC.h"
#include "SkyPlateService/rpc/RpcMessage.h"
#include "tests/integration/rig/RigProcess.h"

namespace skyplate::rig {

namespace client = skyplate::frame::rpc;
namespace channel = skyplate::service::rpc;

RpcChannel::RpcChannel() { client::CreateRpcClient(); }

RpcChannel::~RpcChannel() { client::DestroyRpcClient(); }

bool RpcChannel::Connected() const {
    ZelSource::ZelRPC* rpc = client::RpcClient();
    return rpc && rpc->IsConnected();
}

std::vector<std::string> RpcChannel::Frames() {
    // The buffer is the largest payload the channel allows, so any list fits.
    std::vector<uint8_t> answer(channel::kRpcMaxPayload, 0);
    bool ok = false;
    const int length = client::RpcRequest(channel::RPC_COMMAND_LIST_DEVICES, answer.data(), ok, nullptr, 0,
                                          static_cast<int>(answer.size()));
    std::vector<std::string> frames;
    if (!ok || length <= 0) return frames;
    std::string text(answer.begin(), answer.begin() + length);
    // The reply is cut at its first NUL, and each identifier then ends with ':'; text after the
    // last ':' is dropped, e.g. "A1:B2:" gives {"A1", "B2"}.
    text = text.substr(0, text.find('\0'));
    for (size_t start = 0, end; (end = text.find(':', start)) != std::string::npos; start = end + 1)
        frames.push_back(text.substr(start, end - start));
    return frames;
}

bool RpcChannel::WaitForFrames(const std::vector<std::string>& wanted, unsigned timeoutMs) {
    // Whole lists are compared, so the order matters and a list with one more frame does not
    // match.
    return WaitUntil([&] { return Frames() == wanted; }, timeoutMs);
}

std::optional<std::vector<uint8_t>> RpcChannel::Request(const std::string& frame, uint32_t command,
                                                        const std::vector<uint8_t>& payload, int expected) {
    // The library keeps the selected device, and the request that follows goes to it.
    client::SelectRpcDevice(frame);
    // At least one byte, so data() points to storage even when no answer is expected.
    std::vector<uint8_t> answer(static_cast<size_t>(std::max(expected, 1)), 0);
    bool ok = false;
    const int length = client::RpcRequest(command, answer.data(), ok, payload.data(),
                                          static_cast<int>(payload.size()), expected);
    if (!ok) return std::nullopt;
    // The answer is trimmed to the length the request reported.
    answer.resize(static_cast<size_t>(length));
    return answer;
}

}  // namespace skyplate::rig
