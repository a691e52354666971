#pragma once
// The Frame Health window's requests through the process's RPC client, addressed by the frame's own
// server key so that they leave the device the other windows have selected alone. No toolkit.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skyplate::frame::health {

// The identifier texts of the frames the service lists; none without a connected client.
std::vector<std::string> ServiceFrames();
// The health report answer (RPC command 7) for the frame with this identifier text; none when it failed.
std::optional<std::vector<uint8_t>> FrameHealthAnswer(const std::string& frame);

}  // namespace skyplate::frame::health
