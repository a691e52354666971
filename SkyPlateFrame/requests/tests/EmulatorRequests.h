#pragma once
// What the configuration program sent to an emulated frame, read from the emulator's control channel
// ("sent ID"): each request of one packet identifier, oldest first, as the block it carried.
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Protocol/ByteCodec.h"
#include "Protocol/RpcMessage.h"
#include "SkyPlateFrame/rpc/RpcClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceRig.h"
#include "tests/support/Wait.h"

namespace skyplate::frame::testing {

// The payloads of every request with this identifier that frame n received, zero-filled to kSize (the
// emulator shows a payload up to its last non-zero byte).
template <class Block>
std::vector<Block> SentBlocks(skyplate::tests::EmulatorProcess& emulator, int identifier, int frame = 0) {
    std::istringstream words(emulator.Command("@" + std::to_string(frame) + " sent " + std::to_string(identifier)));
    std::string word;
    std::vector<Block> blocks;
    words >> word >> word;  // "ok COUNT"
    while (words >> word) {
        std::vector<uint8_t> bytes(Block::kSize, 0);
        const size_t colon = word.find(':');
        for (size_t i = 0; colon != std::string::npos && colon + 2 + 2 * i <= word.size() && i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(std::stoul(word.substr(colon + 1 + 2 * i, 2), nullptr, 16));
        blocks.push_back(*protocol::DecodeBlock<Block>(bytes.data(), bytes.size()));
    }
    return blocks;
}

// The same, with each request counted once: the service sends a request again when its answer does not
// come within 2000 ms (a busy machine, or an answer that the session's own traffic took), so one write
// may reach the frame twice in a row with the same payload.
template <class Block>
std::vector<Block> WrittenBlocks(skyplate::tests::EmulatorProcess& emulator, int identifier, int frame = 0) {
    std::vector<Block> distinct;
    for (const Block& block : SentBlocks<Block>(emulator, identifier, frame))
        if (distinct.empty() || protocol::EncodeBlock(distinct.back()) != protocol::EncodeBlock(block))
            distinct.push_back(block);
    return distinct;
}

// How often a session of the service has started on frame n: each start reads the frame box item (21),
// which no window of the configuration program reads. Command 6 ends the session and starts a new one,
// so a new start is how a test sees that command 6 arrived.
inline long SessionStarts(skyplate::tests::EmulatorProcess& emulator, int frame = 0) {
    std::istringstream words(emulator.Command("@" + std::to_string(frame) + " sent 49"));
    long starts = 0;
    for (std::string word; words >> word;) starts += word == "49:15";
    return starts;
}

// Selects the frame for the process's RPC client and waits until the service lets requests through to it
// (the session keeps the channel away while it reads the frame, at start and after command 6).
inline bool SelectWhenAccessible(const std::string& frame, unsigned timeoutMs = 10000) {
    rpc::SelectRpcDevice(frame);
    return skyplate::tests::WaitUntil(
        [] {
            uint8_t access = 0;
            bool ok = false;
            rpc::RpcRequest(protocol::RPC_COMMAND_GET_MULTI_ACCESS, &access, ok, nullptr, 0, 1);
            return ok && access != 0;
        },
        timeoutMs);
}

}  // namespace skyplate::frame::testing
