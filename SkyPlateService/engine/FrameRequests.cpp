/*
 * Wraps ZelHIDServer::Request, which reports success through its int out-parameter. AskFrame and
 * SendToFrame differ in the last argument, 1 against 0, and SendToFrame passes neither payload nor
 * answer buffer. ReadNvmItem encodes a read record for the item, asks with the NVM read identifier
 * and decodes the answer.
 */
#include "SkyPlateService/engine/FrameRequests.h"

#include "Protocol/PacketIdentifiers.h"

namespace skyplate::service::engine {

bool AskFrame(ZelSource::ZelHIDServer& server, uint8_t identifier, uint8_t* answer, int answerLength,
              const uint8_t* payload, uint8_t payloadLength) {
    int ok = 0;
    server.Request(ok, payloadLength, identifier, answer, answerLength, payload, 1);
    return ok != 0;
}

bool AskFrameOneByte(ZelSource::ZelHIDServer& server, uint8_t identifier, const uint8_t* payload,
                     uint8_t payloadLength) {
    uint8_t answer = 0;
    // The answer byte is thrown away; only whether it arrived is returned.
    return AskFrame(server, identifier, &answer, protocol::kOneByteAnswerLength, payload, payloadLength);
}

bool SendToFrame(ZelSource::ZelHIDServer& server, uint8_t identifier) {
    int ok = 0;
    server.Request(ok, 0, identifier, nullptr, 0, nullptr, 0);
    return ok != 0;
}

std::optional<protocol::NvmItemRecord> ReadNvmItem(ZelSource::ZelHIDServer& server, uint32_t item) {
    const auto request = protocol::EncodeBlock(protocol::NvmItemRecord::ForRead(item));
    // The buffer is exactly one record long, matching what DecodeBlock reads.
    uint8_t answer[protocol::NvmItemRecord::kSize] = {};
    if (!AskFrame(server, protocol::PACKET_IDEN_READ_NVM, answer, static_cast<int>(sizeof answer), request.data(),
                  static_cast<uint8_t>(request.size())))
        return std::nullopt;
    return protocol::DecodeBlock<protocol::NvmItemRecord>(answer, sizeof answer);
}

}  // namespace skyplate::service::engine
