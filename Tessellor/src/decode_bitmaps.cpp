// Formats A and B: beam states packed as one bitmap per direction and row.
#include "Tessellor/src/decoders.h"

#include <algorithm>
#include <cstring>

namespace tessellor {
namespace {

struct RowSpan {
    int base;   // word index of the row's first LED
    int count;  // LEDs in the row
    int gap;
};

RowSpan SpanOf(const PhysicalRows& rows, const ScreenContext& ctx, Row row) {
    return row == Row::Y ? RowSpan{0, rows.nY, ctx.gapY} : RowSpan{rows.nY, rows.nX, ctx.gapX};
}

// Bitmap length: the row's count less some gaps, never negative or longer than the row.
int BitmapLength(const RowSpan& span, int lessGaps) {
    return std::clamp(span.count - lessGaps * span.gap, 0, span.count);
}

void StoreBeam(ScreenContext& ctx, const RowSpan& span, int led, int wordBit, bool lit) {
    if (!lit || led < 0 || led >= span.count) return;
    ctx.beamWords[span.base + led] = static_cast<uint16_t>(ctx.beamWords[span.base + led] | (1u << wordBit));
}

void ClearWords(ScreenContext& ctx, int count) {
    std::memset(ctx.beamWords, 0, sizeof(uint16_t) * static_cast<size_t>(std::min(count, TESSELLOR_MAX_WORDS)));
}

}  // namespace

void DecodeFormatA(ScreenContext& ctx, const PhysicalRows& rows, const PayloadReader& payload) {
    ClearWords(ctx, rows.total + 1);
    long position = 0;
    for (const BitmapA& bitmap : kFormatA) {
        const RowSpan span = SpanOf(rows, ctx, bitmap.row);
        const int length = BitmapLength(span, bitmap.lengthGaps);
        // A bitmap whose length is not a multiple of 8 starts with the unused bits.
        const int padding = length % 8 != 0 ? 8 - length % 8 : 0;
        const int firstLed = bitmap.firstLedGaps * span.gap;
        for (int n = 0; n < length; ++n) {
            const int bitIndex = padding + n;
            const uint8_t byte = payload.At(position + bitIndex / 8);
            StoreBeam(ctx, span, firstLed + n, bitmap.wordBit, (byte >> (7 - bitIndex % 8)) & 1);
        }
        position += (length + 7) / 8;
    }
}

void DecodeFormatB(ScreenContext& ctx, const PhysicalRows& rows, const PayloadReader& payload) {
    ClearWords(ctx, rows.total + 2);
    long nextArea = 0;
    long areaStart = 0;
    for (const BitmapB& bitmap : kFormatB) {
        const RowSpan span = SpanOf(rows, ctx, bitmap.row);
        const int length = BitmapLength(span, bitmap.lengthGaps);
        if (bitmap.lane == 0) {  // lane 0 opens an area; a lane-1 bitmap shares it
            areaStart = nextArea;
            nextArea += AreaBytesB(length);
        }
        const int partialLength = BitmapLength(span, bitmap.partialLengthGaps);
        const int shift = bitmap.ledShiftGaps * span.gap;
        for (int n = std::max(0, bitmap.skipGaps * span.gap); n < length; ++n) {
            const BitPlace place = PlaceBitB(n, bitmap.lane, bitmap.partialStartBit, partialLength);
            const uint8_t byte = payload.At(areaStart + place.byteOffset);
            StoreBeam(ctx, span, n + shift, bitmap.wordBit, (byte >> place.bit) & 1);
        }
    }
}

}  // namespace tessellor
