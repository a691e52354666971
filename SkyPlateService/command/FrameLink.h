#pragma once
// The command tool's requests to its frame over a packet server of its own. A request is "ok" when the
// frame answered within 4000 ms with at least the expected number of bytes (the server logs its own
// time-out).
#include <cstddef>
#include <cstdint>
#include <optional>

#include "Protocol/ByteCodec.h"
#include "SkyPlateService/device/ZelHIDServer.h"

namespace skyplate::service::command {

// Sends the identifier with a payload of up to 59 bytes and takes answerLength bytes of the answer.
bool Ask(ZelSource::ZelHIDServer& server, uint8_t identifier, const uint8_t* payload, size_t payloadLength,
         uint8_t* answer, size_t answerLength);

// A request without payload whose answer is a block.
template <class Block>
std::optional<Block> AskBlock(ZelSource::ZelHIDServer& server, uint8_t identifier) {
    uint8_t answer[Block::kSize] = {};
    if (!Ask(server, identifier, nullptr, 0, answer, sizeof answer)) return std::nullopt;
    return protocol::DecodeBlock<Block>(answer, sizeof answer);
}

// A block sent as the payload, answered by one byte (reply).
template <class Block>
bool SendBlock(ZelSource::ZelHIDServer& server, uint8_t identifier, const Block& block, uint8_t& reply) {
    auto bytes = protocol::EncodeBlock(block);
    return Ask(server, identifier, bytes.data(), bytes.size(), &reply, 1);
}

}  // namespace skyplate::service::command
