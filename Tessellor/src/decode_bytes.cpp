// Formats D, F and plain words: a byte or a word per LED.
#include "Tessellor/src/decoders.h"

namespace tessellor {

void DecodeFormatD(ScreenContext& ctx, const PhysicalRows& rows, const PayloadReader& payload) {
    // Each word holds one payload byte in its low 8 bits; a short payload gives this format's
    // missing byte, 0xFF.
    for (int i = 0; i < rows.total; ++i) ctx.beamWords[i] = payload.At(i);
}

void DecodeFormatF(ScreenContext& ctx, const PhysicalRows& rows, const PayloadReader& payload) {
    for (int i = 0; i < rows.total; ++i) {
        const uint8_t byte = payload.At(i);
        uint16_t word = 0;
        // Byte bit b moves to word bit 2b + 1, so byte 0x05 becomes 0x22; byte bit 7 is ignored.
        for (int b = 0; b < 7; ++b)
            if ((byte >> b) & 1) word = static_cast<uint16_t>(word | (1u << (2 * b + 1)));
        ctx.beamWords[i] = word;
    }
}

void DecodePlainWords(ScreenContext& ctx, const PhysicalRows& rows, const PayloadReader& payload) {
    // Low byte first: bytes 0x34, 0x12 give 0x1234.
    for (int i = 0; i < rows.total; ++i)
        ctx.beamWords[i] = static_cast<uint16_t>(payload.At(2L * i) | (payload.At(2L * i + 1) << 8));
}

}  // namespace tessellor
