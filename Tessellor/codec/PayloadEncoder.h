// Payload encoders: the inverse of SkyPlateDataFill and SkyplateDataFix. Given
// the beam words of a scan in the library's convention, they produce the raw
// payload that a frame of the given model sends, so that fill and fix of that
// payload give the words back. Used by the frame emulator to stream scans and
// by the tests; not part of libTessellor.so.
#ifndef TESSELLOR_CODEC_PAYLOAD_ENCODER_H
#define TESSELLOR_CODEC_PAYLOAD_ENCODER_H

#include "Tessellor/include/Tessellor.h"
#include "Tessellor/src/scan_model.h"

#include <cstdint>
#include <vector>

namespace tessellor::codec {

// Set-up figures of a frame that decide its payload format (the physical LED
// counts, without virtual edge LEDs). Frames are always run with the fast-frame
// flag, as set-up sets it.
struct FrameGeometry {
    float diagonal;  // inches
    int ledsX;
    int ledsY;
    int beamsX;
    int beamsY;
    int gapX;
    int gapY;
};

// The set-up values the decoder recognises the frame's model by.
ModelKey KeyOf(const FrameGeometry& frame);

// Physical beam words: ledsY Y words, then ledsX X words, in the library's
// convention (bit h - k for direction k, set bit = light arrived, Y words in
// reverse order of y), as SkyplateDataFix leaves them less the virtual edge LEDs.
using BeamWords = std::vector<uint16_t>;

// Writes the payload of one scan into `payload` (its storage is reused, so a
// streaming caller allocates once). Words missing from `words` count as all
// beams blocked. Models whose payload the library ignores give an empty payload.
void EncodeScanPayload(const FrameGeometry& frame, const BeamWords& words, std::vector<uint8_t>& payload);
std::vector<uint8_t> EncodeScanPayload(const FrameGeometry& frame, const BeamWords& words);

// The bits of physical word `index` that the model's payload carries: the
// directions that exist for that LED (their receiver lies on the row), and for
// 15-beam frames only the seven odd bits the frame reports. Other bits do not
// survive a round trip and mean nothing to the library.
uint16_t CarriedBits(const FrameGeometry& frame, int index);

// The physical words of a context after SkyplateDataFix (virtual edge LEDs dropped).
BeamWords PhysicalWords(const FrameGeometry& frame, const ScreenContext& ctx);

}  // namespace tessellor::codec

#endif  // TESSELLOR_CODEC_PAYLOAD_ENCODER_H
