#pragma once
// The frames the emulator can be: one preset per payload format the core library decodes, with the sizes
// real frames of that format come in, and a camera frame. A preset names a model of the codec's table
// (its LED counts, beams, gaps, virtual edge LEDs and mirroring); the emulator adds what a frame reports
// about itself beyond its geometry.
#include <optional>
#include <string>
#include <vector>

#include "Tessellor/codec/FrameModels.h"

namespace skyplate::emulator {

struct FramePreset {
    std::string name;         // what the command line and the control channel call it
    std::string description;
    bool camera = false;      // a camera frame: its support block names "camera", scans are camera packets
    tessellor::codec::KnownFrameModel model;  // the infrared geometry; for a camera frame only its size counts
};

// Every preset, in the order the README lists them.
const std::vector<FramePreset>& FramePresets();
std::optional<FramePreset> FindFramePreset(const std::string& name);
// The preset a frame is without --frame preset=...
constexpr const char* kDefaultPresetName = "E65-7";

}  // namespace skyplate::emulator
