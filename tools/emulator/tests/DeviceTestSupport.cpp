/*
 * Helpers over the host's HID layer: FindPaths collects the device paths for a product, and Ask
 * sends one request and returns its answer bytes only when the server reports success.
 */
#include "tools/emulator/tests/DeviceTestSupport.h"

#include "ZelSource/platform/hid.h"

namespace skyplate::emulator::testing {

std::vector<std::string> FindPaths(uint16_t product) {
    std::vector<std::string> paths;
    ZelSource::FindDevicePaths(product, paths);
    return paths;
}

std::optional<std::vector<uint8_t>> Ask(ZelSource::ZelHIDServer& server, uint8_t identifier, int answerLength,
                                        const std::vector<uint8_t>& payload) {
    // At least one byte, so data() points at storage even when answerLength is zero.
    std::vector<uint8_t> answer(size_t(std::max(answerLength, 1)), 0);
    int ok = 0;
    server.Request(ok, uint8_t(payload.size()), identifier, answer.data(), answerLength,
                   payload.empty() ? nullptr : payload.data(), 1);
    if (!ok) return std::nullopt;
    answer.resize(size_t(answerLength));
    return answer;
}

}  // namespace skyplate::emulator::testing
