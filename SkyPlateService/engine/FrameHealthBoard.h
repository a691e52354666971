#pragma once
// The service's frame-health figures, one FrameHealth per frame identifier, kept for the service's life so
// that a frame that restarts or is plugged in again keeps its counts (and one that is gone shows as such).
// Thread-safe.
#include <memory>
#include <string>
#include <vector>

#include "SkyPlateService/engine/FrameHealth.h"

namespace skyplate::service::engine {

// The figures of the frame with this identifier text, made on first use.
std::shared_ptr<FrameHealth> FrameHealthOf(const std::string& identifier, unsigned serverKey);
// The figures of the frame that the RPC channel knows by this server key, the most recently armed one
// when two frames share a key; nullptr when none.
std::shared_ptr<FrameHealth> FrameHealthByKey(unsigned serverKey);
// Every frame's figures, in the order the frames were first seen.
std::vector<std::shared_ptr<FrameHealth>> AllFrameHealth();
// Tests: forget every frame.
void ClearFrameHealthBoard();

}  // namespace skyplate::service::engine
