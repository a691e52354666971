// The frame models we know, in one table keyed by preset name: every figure a
// user of a model needs. The core library's tests, the beam model, the quality
// harness, the benchmarks, the fuzzer and the frame emulator look models up
// here by name, so they can never disagree about one.
#ifndef TESSELLOR_CODEC_FRAME_MODELS_H
#define TESSELLOR_CODEC_FRAME_MODELS_H

#include "Tessellor/codec/PayloadEncoder.h"
#include "Tessellor/src/scan_model.h"

#include <string>
#include <vector>

namespace tessellor::codec {

struct FrameModel {
    std::string name;  // the preset name: "A21", "E65-7", ...
    std::string description;
    // What the frame reports in its configuration block, which is all the
    // decoder sees: the diagonal in whole inches (LCD_SIZE is one byte), the
    // physical LED counts, beams and gaps. A camera frame has only a size.
    FrameGeometry geometry;
    int extraX;  // virtual edge LEDs at each end of the X row (frame box item)
    int extraY;
    ScanFormat format;  // what fill decodes the payload as (Unchanged for a camera frame)
    int flipX;          // output mirroring that fill sets for this format (set-up leaves both at 1)
    int flipY;
    float jumpLimit;  // millimetres: the effects block's blob distance, the tracker's two-touch rule
    bool camera;      // scans are camera touch packets, not beams
};

// Every model, in the order the emulator lists its presets.
const std::vector<FrameModel>& FrameModels();
// The models whose payload the library decodes (every one but the camera frame).
std::vector<FrameModel> InfraredFrameModels();
// The model of that preset name; nullptr when there is none.
const FrameModel* FindFrameModel(const std::string& name);
// The same for callers that name a model they know: throws std::out_of_range
// naming the model when there is none.
const FrameModel& FrameModelNamed(const std::string& name);

// The infrared formats with the LED counts of a 65-inch frame where the format
// allows (the 89 by 51 and the receiver-byte 7-beam models have fixed counts).
std::vector<FrameModel> LargeFrameModels();

// "A", "B", ..., "E" (5 or 7 beams), "F", "plain words", "none".
const char* FormatName(ScanFormat format);

}  // namespace tessellor::codec

#endif  // TESSELLOR_CODEC_FRAME_MODELS_H
