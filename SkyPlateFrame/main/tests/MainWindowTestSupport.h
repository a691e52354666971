#pragma once
// What the main window's tests share: the frames made ready for the window, and the block it wrote as
// the emulator recorded it.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "Protocol/ByteCodec.h"
#include "Protocol/SoftwareModeBlock.h"
#include "SkyPlateFrame/main/MainWindowModel.h"
#include "SkyPlateFrame/rpc/RpcClient.h"
#include "tests/integration/ServiceFixture.h"

namespace skyplate::frame::testing {

using namespace skyplate::integration;

// The one software mode block in the emulator's reply to "sent 27" ("ok 1 27:" and the payload in
// hexadecimal up to its last non-zero byte); none when there is not exactly one.
inline std::optional<protocol::SoftwareModeBlock> SentSoftwareModeBlock(const std::string& reply) {
    const std::string prefix = "ok 1 27:";
    if (reply.rfind(prefix, 0) != 0) return std::nullopt;
    std::array<uint8_t, protocol::SoftwareModeBlock::kSize> bytes{};
    const std::string hex = reply.substr(prefix.size());
    for (size_t i = 0; i + 1 < hex.size() && i / 2 < bytes.size(); i += 2)
        bytes[i / 2] = static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return protocol::DecodeBlock<protocol::SoftwareModeBlock>(bytes.data(), bytes.size());
}

// The service lets the program reach the selected frame once its session has read the frame: what a
// user who opens the window a moment after plugging a frame in meets.
inline void WaitUntilFramesAccept(const Strings& frames) {
    for (const std::string& identifier : frames) {
        rpc::SelectRpcDevice(identifier);
        MainWindowModel probe(false);
        int reachable = 0;
        ASSERT_TRUE(WaitUntil([&] { return probe.IsMultiAccessAvailable(reachable); }, 10000))
            << identifier << " never accepted requests";
    }
}

}  // namespace skyplate::frame::testing
