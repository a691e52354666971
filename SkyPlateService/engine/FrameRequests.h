#pragma once
// A session's requests to its frame, through the frame's packet server.
#include <cstdint>
#include <optional>

#include "Protocol/ByteCodec.h"
#include "Protocol/NvmItems.h"
#include "SkyPlateService/device/ZelHIDServer.h"

namespace skyplate::service::engine {

// Sends the request and waits for its answer; true when answerLength bytes of it arrived.
bool AskFrame(ZelSource::ZelHIDServer& server, uint8_t identifier, uint8_t* answer, int answerLength,
              const uint8_t* payload = nullptr, uint8_t payloadLength = 0);

// A one-byte answer whose value does not matter (sleep, wake, mode switch).
bool AskFrameOneByte(ZelSource::ZelHIDServer& server, uint8_t identifier, const uint8_t* payload = nullptr,
                     uint8_t payloadLength = 0);

// Sends without waiting for an answer; true when the request was written.
bool SendToFrame(ZelSource::ZelHIDServer& server, uint8_t identifier);

// A block from its answer; none without an answer.
template <class Block>
std::optional<Block> AskBlock(ZelSource::ZelHIDServer& server, uint8_t identifier) {
    uint8_t answer[Block::kSize] = {};
    if (!AskFrame(server, identifier, answer, static_cast<int>(Block::kSize))) return std::nullopt;
    return protocol::DecodeBlock<Block>(answer, sizeof answer);
}

// Reads one NVM item; none when the frame did not answer. The record's tag tells whether the item is valid.
std::optional<protocol::NvmItemRecord> ReadNvmItem(ZelSource::ZelHIDServer& server, uint32_t item);

}  // namespace skyplate::service::engine
