// Masking of learned background beams: a masked beam reads as lit, so it
// neither creates nor cuts touches.
#include "Tessellor/src/internal.h"

#include <algorithm>

namespace tessellor {
namespace {

void MaskWords(ScreenContext& ctx, int first, int end) {
    for (int w = std::max(first, 0); w < std::min(end, TESSELLOR_MAX_WORDS); ++w) {
        const uint16_t mask = ctx.backgroundMask[w];
        ctx.beamWords[w] = static_cast<uint16_t>((ctx.beamWords[w] & mask) | ~mask);
        if (!BeamLit(mask, ctx.halfX)) ++ctx.maskedLedCount;
    }
}

}  // namespace

void ApplyBackgroundMask(ScreenContext& ctx) {
    ctx.maskedLedCount = 0;
    MaskWords(ctx, ctx.extraY, ctx.nY - ctx.extraY);
    MaskWords(ctx, ctx.nY + ctx.extraX, ctx.ledTotal - ctx.extraX);
}

}  // namespace tessellor
