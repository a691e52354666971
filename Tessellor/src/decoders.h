// Decoders of the raw scan formats. Each writes the beam words of the physical
// LEDs (Y words first, then X words) and never reads or writes outside the
// payload or the word array.
#ifndef TESSELLOR_SRC_DECODERS_H
#define TESSELLOR_SRC_DECODERS_H

#include "Tessellor/src/scan_rows.h"

#include <cstddef>

namespace tessellor {

constexpr int kExpansionBytes = 2048;

void DecodeFormatA(ScreenContext& ctx, const PhysicalRows& rows, const PayloadReader& payload);
void DecodeFormatB(ScreenContext& ctx, const PhysicalRows& rows, const PayloadReader& payload);
void DecodeFormatC(ScreenContext& ctx, const PhysicalRows& rows, const PayloadReader& payload);
void DecodeFormatD(ScreenContext& ctx, const PhysicalRows& rows, const PayloadReader& payload);
void DecodeFormatE(ScreenContext& ctx, const PhysicalRows& rows, const PayloadReader& payload, int beams);
void DecodeFormatF(ScreenContext& ctx, const PhysicalRows& rows, const PayloadReader& payload);
void DecodePlainWords(ScreenContext& ctx, const PhysicalRows& rows, const PayloadReader& payload);

// Run-length expansion of format E into a cleared buffer of kExpansionBytes.
// Returns the number of bytes expanded.
int ExpandRunLength(const uint8_t* payload, int length, uint8_t* buffer);

// Rebuilds beam words from receiver bytes (one per receiver, Y row first):
// offsets[b] says which LED, in gaps, sent the beam of receiver bit b.
void ReceiverBytesToWords(ScreenContext& ctx, const PhysicalRows& rows, const uint8_t* receivers, const int offsets[8],
                          int half);

}  // namespace tessellor

#endif  // TESSELLOR_SRC_DECODERS_H
