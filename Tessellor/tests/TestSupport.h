// Shared helpers of the Tessellor tests: a zero-filled context area as the
// service allocates it, set up for a frame model.
#ifndef TESSELLOR_TESTS_TEST_SUPPORT_H
#define TESSELLOR_TESTS_TEST_SUPPORT_H

#include "Tessellor/codec/FrameModels.h"
#include "Tessellor/include/Tessellor.h"

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

// The context is byte-packed: assertions take its fields by value ("+ctx->x"),
// since the gtest macros bind references, which must not point at odd addresses.

namespace tessellor::test {

struct FreeArea {
    void operator()(ScreenContext *ctx) const { std::free(ctx); }
};
using ContextPtr = std::unique_ptr<ScreenContext, FreeArea>;

// A zero-filled area of the size the service allocates.
inline ContextPtr NewContext() {
    return ContextPtr(static_cast<ScreenContext *>(std::calloc(1, TESSELLOR_CONTEXT_AREA_BYTES)));
}

inline ScreenSetupParams ParamsOf(const codec::FrameGeometry &g) {
    ScreenSetupParams p{};
    p.diagonal = g.diagonal;
    p.ledsX = g.ledsX;
    p.ledsY = g.ledsY;
    p.beamsX = g.beamsX;
    p.beamsY = g.beamsY;
    p.gapX = g.gapX;
    p.gapY = g.gapY;
    p.width = 1.0f;
    p.height = 1.0f;
    p.jumpLimit = 30.0f;
    p.fastFrameRequest = 1;
    return p;
}

inline ContextPtr SetUpContext(const codec::FrameGeometry &g, int extraX, int extraY) {
    ContextPtr ctx = NewContext();
    ctx->extraX = extraX;
    ctx->extraY = extraY;
    const ScreenSetupParams params = ParamsOf(g);
    SkyplateScreenSetup(ctx.get(), &params);
    return ctx;
}

inline ContextPtr SetUpContext(const codec::KnownFrameModel &model) {
    return SetUpContext(model.geometry, model.extraX, model.extraY);
}

inline std::vector<uint16_t> RandomWords(std::mt19937 &rng, size_t count) {
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    std::vector<uint16_t> words(count);
    for (uint16_t &w : words) w = static_cast<uint16_t>(word(rng));
    return words;
}

}  // namespace tessellor::test

#endif  // TESSELLOR_TESTS_TEST_SUPPORT_H
