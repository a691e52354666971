// Cost of the per-scan decoding (fill + fix) for every payload format on
// 65-inch-class LED counts, and of one background learning sample.
#include "Tessellor/codec/FrameModels.h"
#include "Tessellor/include/Tessellor.h"
#include "Tessellor/src/background_learning.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>

namespace {

using tessellor::codec::KnownFrameModel;

struct FreeArea {
    void operator()(ScreenContext *ctx) const { std::free(ctx); }
};
using ContextPtr = std::unique_ptr<ScreenContext, FreeArea>;

ContextPtr SetUp(const KnownFrameModel &model) {
    ContextPtr ctx(static_cast<ScreenContext *>(std::calloc(1, TESSELLOR_CONTEXT_AREA_BYTES)));
    ctx->extraX = model.extraX;
    ctx->extraY = model.extraY;
    ScreenSetupParams p{};
    p.diagonal = model.geometry.diagonal;
    p.ledsX = model.geometry.ledsX;
    p.ledsY = model.geometry.ledsY;
    p.beamsX = model.geometry.beamsX;
    p.beamsY = model.geometry.beamsY;
    p.gapX = model.geometry.gapX;
    p.gapY = model.geometry.gapY;
    p.width = p.height = 1.0f;
    SkyplateScreenSetup(ctx.get(), &p);
    return ctx;
}

// All beams lit except those of two touches: the usual content of a scan.
std::vector<uint16_t> TwoTouchScan(const KnownFrameModel &model) {
    const int total = model.geometry.ledsX + model.geometry.ledsY;
    std::vector<uint16_t> words(static_cast<size_t>(total), 0xFFFF);
    for (int centre : {model.geometry.ledsY / 3, model.geometry.ledsY + model.geometry.ledsX / 2})
        for (int i = centre - 3; i <= centre + 3; ++i) words[static_cast<size_t>(i)] = 0;
    return words;
}

void FillAndFix(benchmark::State &state, const KnownFrameModel &model) {
    ContextPtr ctx = SetUp(model);
    ctx->eraseBackground = 0;  // learning is measured on its own
    const std::vector<uint8_t> payload = tessellor::codec::EncodeScanPayload(model.geometry, TwoTouchScan(model));
    for (auto _ : state) {
        SkyPlateDataFill(ctx.get(), payload.data(), static_cast<int>(payload.size()));
        SkyplateDataFix(ctx.get());
        benchmark::DoNotOptimize(ctx->beamWords[0]);
    }
    state.counters["leds"] = model.geometry.ledsX + model.geometry.ledsY;
    state.counters["payload bytes"] = static_cast<double>(payload.size());
}

// One sample with the full 150-slot ring voting (after scan 450).
void LearningSample(benchmark::State &state, const KnownFrameModel &model) {
    ContextPtr ctx = SetUp(model);
    std::mt19937 rng(5);
    for (int i = 0; i < TESSELLOR_MAX_WORDS; ++i) ctx->beamWords[i] = static_cast<uint16_t>(rng());
    for (auto _ : state) {
        ctx->frameCounter = 453;
        ctx->lastBlobCount = 0;
        tessellor::LearnBackground(*ctx);
        benchmark::DoNotOptimize(ctx->backgroundMask[0]);
    }
    state.counters["leds"] = ctx->ledTotal;
}

int RegisterAll() {
    for (const KnownFrameModel &model : tessellor::codec::LargeFrameModels())
        benchmark::RegisterBenchmark(("FillFix/" + model.name).c_str(), FillAndFix, model);
    for (const KnownFrameModel &model : tessellor::codec::KnownFrameModels())
        if (model.name.rfind("E 65in", 0) == 0 || model.name.rfind("F ", 0) == 0)
            benchmark::RegisterBenchmark(("LearningSample/" + model.name).c_str(), LearningSample, model);
    return 0;
}

const int registered = RegisterAll();

}  // namespace

BENCHMARK_MAIN();
