// Shared helpers of the Tessellor tests: a zero-filled context area as the
// service allocates it, set up for a frame model or a bare geometry.
#ifndef TESSELLOR_TESTS_TEST_SUPPORT_H
#define TESSELLOR_TESTS_TEST_SUPPORT_H

#include "Tessellor/codec/FrameModels.h"
#include "Tessellor/codec/ScreenSetup.h"
#include "Tessellor/include/Tessellor.h"

#include <ostream>
#include <random>
#include <vector>

// The context is byte-packed: assertions take its fields by value ("+ctx->x"),
// since the gtest macros bind references, which must not point at odd addresses.

namespace tessellor::codec {
// Parameterised tests name a model by its preset name.
inline void PrintTo(const FrameModel& model, std::ostream* os) { *os << model.name; }
}  // namespace tessellor::codec

namespace tessellor::test {

using ContextPtr = codec::ContextArea;

inline ContextPtr NewContext() { return ContextPtr(); }

inline ScreenSetupParams ParamsOf(const codec::FrameGeometry& g) { return codec::SetupParams({g}); }

inline ContextPtr SetUpContext(const codec::FrameGeometry& g, int extraX, int extraY) {
    codec::ScreenFigures figures{g};
    figures.extraX = extraX;
    figures.extraY = extraY;
    return codec::SetUpArea(figures);
}

inline ContextPtr SetUpContext(const codec::FrameModel& model) { return codec::SetUpArea(codec::FiguresOf(model)); }

inline std::vector<uint16_t> RandomWords(std::mt19937& rng, size_t count) {
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    std::vector<uint16_t> words(count);
    for (uint16_t& w : words) w = static_cast<uint16_t>(word(rng));
    return words;
}

}  // namespace tessellor::test

#endif  // TESSELLOR_TESTS_TEST_SUPPORT_H
