// The frame models the library knows, one per payload format and correction,
// as declarative data for the tests, the benchmark and the frame emulator.
#ifndef TESSELLOR_CODEC_FRAME_MODELS_H
#define TESSELLOR_CODEC_FRAME_MODELS_H

#include "Tessellor/codec/PayloadEncoder.h"

#include <string>
#include <vector>

namespace tessellor::codec {

struct KnownFrameModel {
    std::string name;
    FrameGeometry geometry;
    int extraX;  // virtual edge LEDs at each end of the X row
    int extraY;
    // Output mirroring that fill sets for this model (set-up leaves both at 1).
    int flipX;
    int flipY;
};

// Every model whose payload the library decodes.
const std::vector<KnownFrameModel> &KnownFrameModels();

// The same formats with the LED counts of a 65-inch frame where the format
// allows (the 89 by 51 and the receiver-byte 7-beam models have fixed counts).
std::vector<KnownFrameModel> LargeFrameModels();

}  // namespace tessellor::codec

#endif  // TESSELLOR_CODEC_FRAME_MODELS_H
