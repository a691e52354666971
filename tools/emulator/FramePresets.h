#pragma once
// The frames the emulator can be: one preset per model of the codec's frame model table
// (Tessellor/codec/FrameModels.h), which carries every payload format the core library decodes, in the
// sizes real frames of that format come in, and a camera frame. The table holds the geometry, format,
// mirroring, jump limit and camera flag; the emulator adds what a frame reports about itself beyond them.
#include <optional>
#include <string>
#include <vector>

#include "Tessellor/codec/FrameModels.h"

namespace skyplate::emulator {

// Its name is what the command line and the control channel call it; for a camera frame only its size
// counts.
using FramePreset = tessellor::codec::FrameModel;

// Every preset, in the order of the table (and of the README).
inline const std::vector<FramePreset>& FramePresets() { return tessellor::codec::FrameModels(); }
std::optional<FramePreset> FindFramePreset(const std::string& name);
// The preset a frame is without --frame preset=...
constexpr const char* kDefaultPresetName = "E65-7";

}  // namespace skyplate::emulator
