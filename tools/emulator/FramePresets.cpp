#include "tools/emulator/FramePresets.h"

#include <algorithm>

namespace skyplate::emulator {

namespace {

struct PresetEntry {
    const char* name;
    const char* codecModel;  // name in tessellor::codec::KnownFrameModels()
    const char* description;
};

// The geometry stays in the codec's table, so that the encoders, the core library's tests and the
// emulator can never disagree about a model.
constexpr PresetEntry kInfraredPresets[] = {
    {"A21", "A 21.5in 5-beam", "21.5-inch 5-beam frame, format A (direction bitmaps)"},
    {"B26", "B 26in 7-beam gap 13", "26-inch 7-beam frame, format B (interleaved bitmaps)"},
    {"C27", "C 27in 7-beam gap 14", "27-inch 7-beam frame, format C (inverted receiver bytes), gap 14"},
    {"C24", "C 24in 7-beam gap 16", "24-inch 7-beam frame, format C, gap 16"},
    {"D19", "D 19in 5-beam 89x51", "19-inch 5-beam 89 x 51 frame, format D (one byte per LED)"},
    {"D24", "D 24in 7-beam rotated", "24-inch 7-beam frame, format D with rotated bytes"},
    {"D21", "D 21in 7-beam rotated", "21-inch 7-beam frame, format D, unmirrored"},
    {"D20", "D 20in 7-beam rotated", "20-inch 7-beam frame, format D, mirrored in y"},
    {"D23", "D 23in 7-beam gap 12/20", "23-inch 7-beam frame, format D with reordered bits"},
    {"D19R", "D 19in 7-beam 72x58 receivers", "19-inch 7-beam 72 x 58 frame, format D as receiver bytes"},
    {"D17R", "D 17in 7-beam 65x52 receivers", "17-inch 7-beam 65 x 52 frame, format D as receiver bytes"},
    {"E65-5", "E 65in 5-beam", "65-inch 5-beam frame, format E (run-length receiver bytes)"},
    {"E65-7", "E 65in 7-beam", "65-inch 7-beam frame, format E"},
    {"F55", "F 55in 15-beam", "55-inch 15-beam fast frame, format F"},
    {"W32", "plain words 32in 9-beam", "32-inch 9-beam frame that sends plain 16-bit words"},
};

std::vector<FramePreset> BuildPresets() {
    std::vector<FramePreset> presets;
    const auto& models = tessellor::codec::KnownFrameModels();
    for (const PresetEntry& entry : kInfraredPresets) {
        auto model = std::find_if(models.begin(), models.end(),
                                  [&](const tessellor::codec::KnownFrameModel& m) { return m.name == entry.codecModel; });
        if (model != models.end()) presets.push_back({entry.name, entry.description, false, *model});
    }
    // A camera frame has no beams; its size is what the configuration program shows for it.
    tessellor::codec::KnownFrameModel cameraModel{"camera 55in", {55.0f, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0};
    presets.push_back({"CAM55", "55-inch camera frame; scans are camera touch packets", true, cameraModel});
    return presets;
}

}  // namespace

const std::vector<FramePreset>& FramePresets() {
    static const std::vector<FramePreset> presets = BuildPresets();
    return presets;
}

std::optional<FramePreset> FindFramePreset(const std::string& name) {
    for (const FramePreset& preset : FramePresets())
        if (preset.name == name) return preset;
    return std::nullopt;
}

}  // namespace skyplate::emulator
