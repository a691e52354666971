/*
 * Checks what SkyplateScreenSetup derives from a frame geometry: LED counts including the virtual
 * edge LEDs, pitches, the slope table and millimetres per LED. It also checks that a second setup
 * puts every state field back to its initial value.
 */
#include "Tessellor/src/internal.h"
#include "Tessellor/tests/TestSupport.h"

#include <cmath>

#include <gtest/gtest.h>

namespace tessellor::test {
namespace {

// The figures are the diagonal in inches, X and Y LEDs, X and Y beams, and X and Y gaps.
const codec::FrameGeometry k60x40{32.0f, 60, 40, 5, 5, 3, 2};

TEST(ScreenSetup, CountsIncludeTheVirtualEdgeLeds) {
    // Two extra LEDs at each X end and one at each Y end give 60 + 4 = 64 and 40 + 2 = 42, 106 in
    // all; each pitch is one over its count.
    ContextPtr ctx = SetUpContext(k60x40, 2, 1);
    EXPECT_EQ(+ctx->nX, 64);
    EXPECT_EQ(+ctx->nY, 42);
    EXPECT_EQ(+ctx->ledTotal, 106);
    EXPECT_FLOAT_EQ(+ctx->pitchX, 1.0f / 64);
    EXPECT_FLOAT_EQ(+ctx->pitchY, 1.0f / 42);
    EXPECT_EQ(+ctx->halfX, 2);
    EXPECT_EQ(+ctx->ready, 1);
}

TEST(ScreenSetup, SlopeTableHoldsYThenXDirections) {
    ContextPtr ctx = SetUpContext(k60x40, 2, 1);
    // Five beams give directions -2..2, so the Y entries fill indices 0..4 and the X entries 5..9.
    const int base = ctx->beamsY + ctx->halfY;  // X entries are stored from base - 2
    for (int k = -2; k <= 2; ++k) {
        const float x = k == 0 ? 0.0f : ctx->height / (ctx->gapX * ctx->pitchX * k);
        EXPECT_FLOAT_EQ(+ctx->slopes[base + k], x) << "X direction " << k;
        EXPECT_FLOAT_EQ(+ctx->slopes[ctx->halfY + k], -(ctx->gapY * ctx->pitchY * k / ctx->width))
            << "Y direction " << k;
    }
    // Direction 1 spans a gap of 3 LEDs at pitch 1/64, so the slope is 64/3.
    EXPECT_FLOAT_EQ(XSlope(*ctx, 1), 1.0f / (3.0f / 64));
}

TEST(ScreenSetup, MillimetresPerLedFollowTheDiagonal) {
    ContextPtr ctx = SetUpContext({32.0f, 120, 70, 5, 5, 3, 3}, 0, 0);
    // 32 inches is 812.8 mm of diagonal, and 120 by 70 LEDs is sqrt(19300) ≈ 138.9 LEDs of
    // diagonal, about 5.85 mm each.
    EXPECT_FLOAT_EQ(+ctx->mmPerLed, static_cast<float>(812.8 / std::sqrt(19300.0)));
}

TEST(ScreenSetup, RepeatedSetUpResetsEveryState) {
    ContextPtr ctx = SetUpContext(k60x40, 2, 1);
    ctx->frameCounter = 500;
    ctx->nextId = 7;
    ctx->backgroundMask[3] = 0;
    ctx->history[4][5] = 0;
    ctx->voteCounters[9] = 4;
    ctx->orientation = 2;
    ctx->penEnabled = 1.0f;
    ctx->flipX = 0;
    ctx->smoothingCount = 3;
    ctx->idInUse[5] = 1;
    ctx->recording = 1;
    ctx->fastFrame = 0;
    // Every field set above is off its setup value, so each check below shows that this second
    // setup restored it.
    const ScreenSetupParams params = ParamsOf(k60x40);
    EXPECT_EQ(SkyplateScreenSetup(ctx.get(), &params), 1);

    EXPECT_EQ(+ctx->frameCounter, 0);
    EXPECT_EQ(+ctx->nextId, 0);
    EXPECT_EQ(+ctx->backgroundMask[3], 0xFFFF);
    EXPECT_EQ(+ctx->history[4][5], 0xFFFF);
    EXPECT_EQ(+ctx->voteCounters[9], 0);
    EXPECT_EQ(+ctx->orientation, 0);
    EXPECT_EQ(+ctx->penEnabled, 0.0f);
    EXPECT_EQ(+ctx->flipX, 1);
    EXPECT_EQ(+ctx->flipY, 1);
    EXPECT_EQ(+ctx->smoothingCount, 0);
    EXPECT_EQ(+ctx->smoothingTracks, ctx->smoothing);
    EXPECT_EQ(+ctx->idInUse[5], 0);
    EXPECT_EQ(+ctx->recording, 0);
    EXPECT_EQ(+ctx->fastFrame, 1);
    EXPECT_EQ(+ctx->eraseBackground, 1);
    EXPECT_EQ(+ctx->detectMode, 1);
    EXPECT_TRUE(OutputSmoothingEnabled());
}

}  // namespace
}  // namespace tessellor::test
