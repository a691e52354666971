// Cost of the per-scan decoding (fill + fix) for every payload format on
// 65-inch-class LED counts, and of one background learning sample.
#include "Tessellor/codec/FrameModels.h"
#include "Tessellor/codec/ScreenSetup.h"
#include "Tessellor/include/Tessellor.h"
#include "Tessellor/src/background_learning.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using tessellor::codec::ContextArea;
using tessellor::codec::FrameModel;

ContextArea SetUp(const FrameModel& model) { return tessellor::codec::SetUpArea(tessellor::codec::FiguresOf(model)); }

// All beams lit except those of two touches: the usual content of a scan.
std::vector<uint16_t> TwoTouchScan(const FrameModel& model) {
    const int total = model.geometry.ledsX + model.geometry.ledsY;
    std::vector<uint16_t> words(static_cast<size_t>(total), 0xFFFF);
    for (int centre : {model.geometry.ledsY / 3, model.geometry.ledsY + model.geometry.ledsX / 2})
        for (int i = centre - 3; i <= centre + 3; ++i) words[static_cast<size_t>(i)] = 0;
    return words;
}

void FillAndFix(benchmark::State& state, const FrameModel& model) {
    ContextArea ctx = SetUp(model);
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
void LearningSample(benchmark::State& state, const FrameModel& model) {
    ContextArea ctx = SetUp(model);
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
    for (const FrameModel& model : tessellor::codec::LargeFrameModels())
        benchmark::RegisterBenchmark(("FillFix/" + model.name).c_str(), FillAndFix, model);
    for (const char* name : {"E65-5", "E65-7", "F55"}) {
        const FrameModel& model = tessellor::codec::FrameModelNamed(name);
        benchmark::RegisterBenchmark(("LearningSample/" + model.name).c_str(), LearningSample, model);
    }
    return 0;
}

const int registered = RegisterAll();

}  // namespace

BENCHMARK_MAIN();
