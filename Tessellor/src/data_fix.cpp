// SkyplateDataFix and SkyplateDataFixHP_MCU: model corrections of the decoded
// words, the virtual edge LEDs, the scan count and background learning.
#include "Tessellor/src/background_learning.h"
#include "Tessellor/src/decoders.h"
#include "Tessellor/src/word_bits.h"

#include <algorithm>
#include <cstdint>

namespace tessellor {
namespace {

// Each virtual edge LED gets a word with only bit 7 set.
constexpr uint16_t kVirtualLedWord = 0x80;

void ReverseWords(uint16_t* words, int count) { std::reverse(words, words + count); }

void MirrorAll(uint16_t* words, int count) {
    for (int i = 0; i < count; ++i) words[i] = MirrorLowBits(words[i], 15);
}

// The payload of the 89 by 51 model holds the X row first, complemented.
void FixRows89x51(uint16_t* words, const PhysicalRows& rows) {
    // The copy is needed because word i is read from position total - 1 - i; reversing in place
    // would overwrite words not yet read.
    uint16_t copy[TESSELLOR_MAX_WORDS];
    std::copy(words, words + rows.total, copy);
    for (int i = 0; i < rows.total; ++i) words[i] = static_cast<uint16_t>(~copy[rows.total - 1 - i]);
    // The full reversal puts the Y row first, but each row's order is reversed, so each row is
    // reversed again; with nY = 2 and nX = 3, [x0 x1 x2 y0 y1] becomes [y1 y0 x2 x1 x0], then [y0
    // y1 x0 x1 x2].
    ReverseWords(words, rows.nY);
    ReverseWords(words + rows.nY, rows.nX);
}

void FixReverse7Bits(uint16_t* words, int count) {
    // Only the low 7 bits of the complement are kept before mirroring, so bits 7 to 15 of every
    // word end up clear.
    for (int i = 0; i < count; ++i) words[i] = MirrorLowBits(static_cast<uint16_t>(~words[i] & 0x7F), 7);
}

// Each gap group of a row comes rotated by one more position.
void FixRotate7(const ScreenContext& ctx, uint16_t* words, const PhysicalRows& rows) {
    // The right rotation shrinks by one for each later gap group of the row, undoing the extra
    // position each group carries.
    for (int j = 0; j < rows.nY; ++j)
        words[j] = RotateRight7(static_cast<uint16_t>(~words[j]), 3 - GapGroup(j, ctx.gapY));
    for (int i = 0; i < rows.nX; ++i)
        words[rows.nY + i] = RotateRight7(static_cast<uint16_t>(~words[rows.nY + i]), 3 - GapGroup(i, ctx.gapX));
}

// After rotation these models hold receiver bytes, the Y row reversed.
void FixReceiversToWords(ScreenContext& ctx, const PhysicalRows& rows) {
    uint8_t receivers[TESSELLOR_MAX_WORDS];
    // Only the low byte of each word is kept as a receiver byte, and the Y row is read back to
    // front; the bytes are copied out first because ReceiverBytesToWords clears the word array
    // before rebuilding it.
    for (int r = 0; r < rows.nY; ++r) receivers[r] = static_cast<uint8_t>(ctx.beamWords[rows.nY - 1 - r]);
    for (int i = 0; i < rows.nX; ++i) receivers[rows.nY + i] = static_cast<uint8_t>(ctx.beamWords[rows.nY + i]);
    ReceiverBytesToWords(ctx, rows, receivers, kReceiverOffsetsC, 3);
}

// Plain words arrive X row first, complemented and rotated per gap group.
void FixPlainWords(const ScreenContext& ctx, uint16_t* words, const PhysicalRows& rows) {
    // X words come first in the payload here, so X indices start at 0 and Y at nX; the reversal
    // below moves the Y row to the front.
    for (int i = 0; i < rows.nX; ++i) words[i] = RotateLeft16(static_cast<uint16_t>(~words[i]), GapGroup(i, ctx.gapX));
    for (int j = 0; j < rows.nY; ++j)
        words[rows.nX + j] = RotateLeft16(static_cast<uint16_t>(~words[rows.nX + j]), GapGroup(j, ctx.gapY));
    ReverseWords(words, rows.total);
    MirrorAll(words, rows.total);
}

void FixWords(ScreenContext& ctx, const PhysicalRows& rows, ModelFix fix) {
    // Fixes work on an aligned local copy, because the packed context's arrays can only be read
    // and written element by element.
    uint16_t words[TESSELLOR_MAX_WORDS];
    LoadBeamWords(ctx, words, rows.total);
    switch (fix) {
        case ModelFix::None:
            break;
        case ModelFix::FastFrame15:
            ReverseWords(words, rows.total);
            MirrorAll(words, rows.total);
            break;
        case ModelFix::Rows89x51:
            FixRows89x51(words, rows);
            break;
        case ModelFix::Reverse7Bits23:
            FixReverse7Bits(words, rows.total);
            break;
        case ModelFix::Rotate7:
        case ModelFix::Rotate7Receivers:
            // Rotate7Receivers shares the rotation; ApplyModelFix turns its words into receiver
            // bytes afterwards.
            FixRotate7(ctx, words, rows);
            break;
        case ModelFix::PlainWords:
            FixPlainWords(ctx, words, rows);
            break;
    }
    StoreBeamWords(ctx, words, rows.total);
}

void ApplyModelFix(ScreenContext& ctx, const PhysicalRows& rows) {
    const ModelFix fix = FixOf(ModelKeyOf(ctx));
    FixWords(ctx, rows, fix);
    // This must run after FixWords has stored the rotated words, since it reads them back from the
    // context.
    if (fix == ModelFix::Rotate7Receivers) FixReceiversToWords(ctx, rows);
}

// Physical words move into place between the virtual edge LEDs of each row.
void InsertVirtualEdgeLeds(ScreenContext& ctx, const PhysicalRows& rows) {
    // A separate buffer is needed because each physical word moves right by the virtual words
    // placed before it; put drops anything past TESSELLOR_MAX_WORDS.
    uint16_t placed[TESSELLOR_MAX_WORDS];
    int next = 0;
    auto put = [&](uint16_t word) {
        if (next < TESSELLOR_MAX_WORDS) placed[next++] = word;
    };
    auto putRow = [&](int first, int count, int extra) {
        for (int e = 0; e < extra; ++e) put(kVirtualLedWord);
        for (int i = 0; i < count; ++i) put(ctx.beamWords[first + i]);
        for (int e = 0; e < extra; ++e) put(kVirtualLedWord);
    };
    // With nY = 3 and extraY = 2, the Y row becomes [V V y0 y1 y2 V V], followed by the X row
    // padded the same way.
    putRow(0, rows.nY, ClampInt(ctx.extraY, 0, TESSELLOR_MAX_WORDS));
    putRow(rows.nY, rows.nX, ClampInt(ctx.extraX, 0, TESSELLOR_MAX_WORDS));
    StoreBeamWords(ctx, placed, next);
    ctx.ledTotal = ctx.nX + ctx.nY;
}

}  // namespace
}  // namespace tessellor

extern "C" TESSELLOR_API int SkyplateDataFix(ScreenContext* ctx) {
    using namespace tessellor;
    // Wraps instead of overflowing after 2^31 scans.
    ctx->frameCounter = static_cast<int32_t>(static_cast<uint32_t>(ctx->frameCounter) + 1u);
    const PhysicalRows rows = PhysicalRowsOf(*ctx);
    // The model fix indexes physical words only, so it must come before the virtual LEDs shift
    // them; learning then sees the final layout.
    ApplyModelFix(*ctx, rows);
    InsertVirtualEdgeLeds(*ctx, rows);
    LearnBackground(*ctx);
    return 1;
}

extern "C" TESSELLOR_API void SkyplateDataFixHP_MCU(ScreenContext* ctx) {
    using namespace tessellor;
    const int nY = ClampInt(ctx->nY, 0, TESSELLOR_MAX_WORDS);
    // The X count is clamped against the space left after Y, so nX + nY never exceeds the word
    // array; this function expects X words before Y words.
    const int nX = ClampInt(ctx->nX, 0, TESSELLOR_MAX_WORDS - nY);
    for (int i = 0; i < nX; ++i)
        ctx->beamWords[i] = static_cast<uint16_t>(~RotateLeft16(ctx->beamWords[i], GapGroup(i, ctx->gapX)));
    for (int j = 0; j < nY; ++j)
        ctx->beamWords[nX + j] = static_cast<uint16_t>(~RotateLeft16(ctx->beamWords[nX + j], GapGroup(j, ctx->gapY)));
}
