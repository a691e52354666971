/*
 * Gives windows the process's RPC client: construction creates and connects it, destruction
 * destroys it, and each Request selects the frame, sends through RpcRequest and returns the answer
 * cut to its received length.
 */
#include "SkyPlateFrame/rpc/RpcChannel.h"

#include <algorithm>

#include "Protocol/DeviceIdentifier.h"
#include "Protocol/RpcMessage.h"
#include "SkyPlateFrame/rpc/RpcClient.h"
#include "SkyPlateFrame/rpc/ZelRPC.h"

namespace skyplate::frame::rpc {

RpcChannel::RpcChannel() { CreateRpcClient(); }

RpcChannel::~RpcChannel() { DestroyRpcClient(); }

bool RpcChannel::Connected() const {
    ZelSource::ZelRPC* rpc = RpcClient();
    return rpc && rpc->IsConnected();
}

std::vector<std::string> RpcChannel::Frames() {
    // The list's length is not known beforehand, so the area takes the largest payload; a list
    // that does not parse yields an empty vector.
    std::vector<uint8_t> answer(protocol::kRpcMaxPayload, 0);
    bool ok = false;
    const int length =
        RpcRequest(protocol::RPC_COMMAND_LIST_DEVICES, answer.data(), ok, nullptr, 0, static_cast<int>(answer.size()));
    if (!ok || length <= 0) return {};
    return protocol::ParseDeviceList(answer.data(), static_cast<size_t>(length)).value_or(std::vector<std::string>{});
}

std::optional<std::vector<uint8_t>> RpcChannel::Request(const std::string& frame, uint32_t command,
                                                        const std::vector<uint8_t>& payload, int expected) {
    SelectRpcDevice(frame);
    // At least one byte, so the answer area exists even when expected is 0.
    std::vector<uint8_t> answer(static_cast<size_t>(std::max(expected, 1)), 0);
    bool ok = false;
    const int length =
        RpcRequest(command, answer.data(), ok, payload.data(), static_cast<int>(payload.size()), expected);
    if (!ok) return std::nullopt;
    // With ok set, length is 0 or positive, so the resize never gets a negative size.
    answer.resize(static_cast<size_t>(length));
    return answer;
}

}  // namespace skyplate::frame::rpc
