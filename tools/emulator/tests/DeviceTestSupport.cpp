#include "tools/emulator/tests/DeviceTestSupport.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "ZelSource/platform/hid.h"

namespace skyplate::emulator::testing {

DeviceFolder::DeviceFolder() {
    char pattern[] = "/tmp/emu-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    setenv("SKYPLATE_DEVICE_DIR", path_.c_str(), 1);
}

DeviceFolder::~DeviceFolder() {
    unsetenv("SKYPLATE_DEVICE_DIR");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool WaitUntil(const std::function<bool()>& condition, unsigned timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<std::string> FindPaths(uint16_t product) {
    std::vector<std::string> paths;
    ZelSource::FindDevicePaths(product, paths);
    return paths;
}

std::optional<std::vector<uint8_t>> Ask(ZelSource::ZelHIDServer& server, uint8_t identifier, int answerLength,
                                        const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> answer(size_t(std::max(answerLength, 1)), 0);
    int ok = 0;
    server.Request(ok, uint8_t(payload.size()), identifier, answer.data(), answerLength,
                   payload.empty() ? nullptr : payload.data(), 1);
    if (!ok) return std::nullopt;
    answer.resize(size_t(answerLength));
    return answer;
}

}  // namespace skyplate::emulator::testing
