// Formats C and E: one byte per receiver, each bit a beam that ended there.
#include "Tessellor/src/decoders.h"

#include <algorithm>
#include <cstring>

namespace tessellor {
namespace {

void RowReceiversToWords(ScreenContext& ctx, int base, int count, int gap, const uint8_t* receivers,
                         const int offsets[8], int half) {
    for (int r = 0; r < count; ++r) {
        for (int b = 0; b < 8; ++b) {
            const int m = offsets[b];
            if (m == kNoBeam || ((receivers[r] >> b) & 1) == 0) continue;
            const long led = r + static_cast<long>(m) * gap;  // the LED that sent this beam
            if (led < 0 || led >= count) continue;
            ctx.beamWords[base + led] = static_cast<uint16_t>(ctx.beamWords[base + led] | (1u << (half + m)));
        }
    }
}

}  // namespace

void ReceiverBytesToWords(ScreenContext& ctx, const PhysicalRows& rows, const uint8_t* receivers, const int offsets[8],
                          int half) {
    std::memset(ctx.beamWords, 0, sizeof(uint16_t) * static_cast<size_t>(rows.total));
    RowReceiversToWords(ctx, 0, rows.nY, ctx.gapY, receivers, offsets, half);
    RowReceiversToWords(ctx, rows.nY, rows.nX, ctx.gapX, receivers + rows.nY, offsets, half);
}

// The format has room for 512 receivers; larger frames are decoded all the same,
// since the words hold up to 1024 LEDs and nothing here depends on that limit.
void DecodeFormatC(ScreenContext& ctx, const PhysicalRows& rows, const PayloadReader& payload) {
    uint8_t receivers[TESSELLOR_MAX_WORDS];
    for (int r = 0; r < rows.total; ++r) receivers[r] = static_cast<uint8_t>(~payload.At(r));
    ReceiverBytesToWords(ctx, rows, receivers, kReceiverOffsetsC, 3);
}

int ExpandRunLength(const uint8_t* payload, int length, uint8_t* buffer) {
    std::memset(buffer, 0, kExpansionBytes);
    int out = 0;
    long in = 0;
    // The frame ends its data with two 0xFF bytes; the read stop at length - 4
    // also keeps every two-byte item inside the payload.
    while (out < kExpansionBytes && in <= static_cast<long>(length) - 4) {
        const uint8_t item = payload[in];
        if (item == 0xFF && payload[in + 1] == 0xFF) break;
        if (item & 0x80) {
            const int repeats = std::min(payload[in + 1] + 1, kExpansionBytes - out);
            std::memset(buffer + out, item & 0x7F, static_cast<size_t>(repeats));
            out += repeats;
            in += 2;
        } else {
            buffer[out++] = item;
            in += 1;
        }
    }
    return out;
}

void DecodeFormatE(ScreenContext& ctx, const PhysicalRows& rows, const PayloadReader& payload, int beams) {
    uint8_t expanded[kExpansionBytes];
    ExpandRunLength(payload.Data(), payload.Length(), expanded);
    if (beams == 5)
        ReceiverBytesToWords(ctx, rows, expanded, kReceiverOffsetsE5, 2);
    else
        ReceiverBytesToWords(ctx, rows, expanded, kReceiverOffsetsE7, 3);
}

}  // namespace tessellor
