/*
 * Sends the Frame Health window's two requests through the process's RPC client: one lists the
 * service's frames, the other asks one frame for its health report. Both go through Ask, which
 * returns nothing when the client is missing or disconnected, or when the call returns no bytes.
 */
#include "SkyPlateFrame/health/HealthRequests.h"

#include "Protocol/DeviceIdentifier.h"
#include "Protocol/RpcMessage.h"
#include "SkyPlateFrame/rpc/RpcClient.h"
#include "SkyPlateFrame/rpc/ZelRPC.h"

namespace skyplate::frame::health {

namespace {

// One request with an empty device payload to the frame of serverKey: the answer, or none.
std::optional<std::vector<uint8_t>> Ask(uint32_t serverKey, uint32_t command) {
    ZelSource::ZelRPC* rpc = rpc::RpcClient();
    if (!rpc || !rpc->IsConnected()) return std::nullopt;
    // The request is only the zeroed header, so no device payload follows it.
    uint8_t request[protocol::kRpcRequestHeaderLength] = {};
    protocol::RpcRequestHeader header;
    header.serverKey = serverKey;
    header.command = command;
    header.expectedLength = protocol::kRpcMaxPayload;
    protocol::WriteRpcRequestHeader(header, request);
    // The buffer has room for the largest payload and is trimmed below to the length the call
    // reports.
    std::vector<uint8_t> answer(protocol::kRpcMaxPayload, 0);
    const int length = rpc->Call(protocol::kRpcChannelName, request, sizeof request, answer.data(),
                                 int(answer.size()), ZelSource::ZelRPC::kClientMode);
    if (length <= 0) return std::nullopt;
    answer.resize(size_t(length));
    return answer;
}

}  // namespace

std::vector<std::string> ServiceFrames() {
    const auto answer = Ask(0, protocol::RPC_COMMAND_LIST_DEVICES);
    if (!answer) return {};
    return protocol::ParseDeviceList(answer->data(), answer->size()).value_or(std::vector<std::string>{});
}

std::optional<std::vector<uint8_t>> FrameHealthAnswer(const std::string& frame) {
    protocol::DeviceIdentifier identifier{};
    int badPairs = 0;
    // Text longer than an identifier is cut to that length. An identifier that does not parse, or
    // has any bad pair, stops here with no request sent.
    if (!protocol::ParseDeviceIdentifierText(frame.substr(0, protocol::kDeviceIdentifierTextLength), identifier,
                                             badPairs) ||
        badPairs > 0)
        return std::nullopt;
    return Ask(uint32_t(protocol::DeviceServerKey(identifier)), protocol::RPC_COMMAND_FRAME_HEALTH);
}

}  // namespace skyplate::frame::health
