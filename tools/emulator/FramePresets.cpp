/*
 * Looks up a preset by name in the codec's frame model table and returns a copy, or nothing when
 * the name is unknown.
 */
#include "tools/emulator/FramePresets.h"

namespace skyplate::emulator {

std::optional<FramePreset> FindFramePreset(const std::string& name) {
    const FramePreset* preset = tessellor::codec::FindFrameModel(name);
    if (preset == nullptr) return std::nullopt;
    return *preset;
}

}  // namespace skyplate::emulator
