#pragma once
// What the emulator's device tests share: a temporary device folder named in SKYPLATE_DEVICE_DIR, and
// the host's requests through a ZelHIDServer.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SkyPlateService/device/ZelHIDServer.h"
#include "SkyPlateService/device/protocol/ByteCodec.h"

namespace skyplate::emulator::testing {

// A fresh short folder under /tmp, set as SKYPLATE_DEVICE_DIR while it lives; removed with its files.
class DeviceFolder {
public:
    DeviceFolder();
    ~DeviceFolder();
    DeviceFolder(const DeviceFolder&) = delete;
    DeviceFolder& operator=(const DeviceFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Polls every 5 ms for at most timeoutMs; the condition's last value.
bool WaitUntil(const std::function<bool()>& condition, unsigned timeoutMs);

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
