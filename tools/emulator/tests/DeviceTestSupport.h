#pragma once
// What the emulator's device tests share: a temporary device folder named in SKYPLATE_DEVICE_DIR, and
// the host's requests through a ZelHIDServer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Protocol/ByteCodec.h"
#include "SkyPlateService/device/ZelHIDServer.h"
#include "tests/support/Files.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"

namespace skyplate::emulator::testing {

using tests::WaitUntil;

// A temporary folder, named in SKYPLATE_DEVICE_DIR while it lives.
class DeviceFolder : public tests::TempFolder {
private:
    tests::ScopedEnvironment named_{"SKYPLATE_DEVICE_DIR", Path()};
};

// The paths the host finds for a product (0x1001 frames, 0x1002 driver devices).
std::vector<std::string> FindPaths(uint16_t product);

// One request with its answer of answerLength bytes; none when it was not answered.
std::optional<std::vector<uint8_t>> Ask(ZelSource::ZelHIDServer& server, uint8_t identifier, int answerLength,
                                        const std::vector<uint8_t>& payload = {});
template <class Block>
std::optional<Block> AskBlock(ZelSource::ZelHIDServer& server, uint8_t identifier,
                              const std::vector<uint8_t>& payload = {}) {
    auto answer = Ask(server, identifier, int(Block::kSize), payload);
    if (!answer) return std::nullopt;
    return protocol::DecodeBlock<Block>(answer->data(), answer->size());
}
template <class Block>
std::vector<uint8_t> Bytes(const Block& block) {
    auto bytes = protocol::EncodeBlock(block);
    return {bytes.begin(), bytes.end()};
}

}  // namespace skyplate::emulator::testing
