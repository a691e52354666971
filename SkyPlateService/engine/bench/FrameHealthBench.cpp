// What the frame-health counts add to the scan step: the core library's fill, fix and update of one
// 65-inch scan with two touches, alone and with the health figures' pass over the words and touches; and
// one report as the RPC channel or a scrape reads it.
#include <benchmark/benchmark.h>

#include <vector>

#include "SkyPlateService/engine/FrameHealth.h"
#include "Tessellor/codec/FrameModels.h"
#include "Tessellor/codec/PayloadEncoder.h"
#include "Tessellor/codec/ScreenSetup.h"

namespace {

using skyplate::service::engine::FrameHealth;
using skyplate::service::engine::TouchRecord;
using tessellor::codec::ContextArea;
using tessellor::codec::FrameModel;

// Every benchmark uses this one named model, so all measurements are taken on the same beam
// counts.
const FrameModel& Model() { return tessellor::codec::FrameModelNamed("E65-7"); }

// All beams lit except those of two touches.
std::vector<uint8_t> TwoTouchPayload(const FrameModel& model) {
    const int total = model.geometry.ledsX + model.geometry.ledsY;
    // There is one word per beam, ledsX + ledsY in all, and 0xFFFF marks a word fully lit.
    std::vector<uint16_t> words(static_cast<size_t>(total), 0xFFFF);
    // Each centre clears seven words, from centre - 3 to centre + 3. The first centre is a third
    // of the way into the first ledsY words, and the second is halfway into the ledsX words that
    // follow.
    for (int centre : {model.geometry.ledsY / 3, model.geometry.ledsY + model.geometry.ledsX / 2})
        for (int i = centre - 3; i <= centre + 3; ++i) words[static_cast<size_t>(i)] = 0;
    return tessellor::codec::EncodeScanPayload(model.geometry, words);
}

// When withHealth is false, the loop times only fill, fix and update. When it is true, OnScanWords
// runs between fix and update and OnTouches runs after update, both with one shared timestamp. The
// gap between the two captures is the cost of the health counts.
void ScanStep(benchmark::State& state, bool withHealth) {
    ContextArea screen = tessellor::codec::SetUpArea(tessellor::codec::FiguresOf(Model()));
    const std::vector<uint8_t> payload = TwoTouchPayload(Model());
    FrameHealth health("5A4B100100000001", 1);
    health.Arm(*screen, 1, nullptr, FrameHealth::Clock::now());
    // The two fixed records differ only in identifier (0 and 1). The health pass is fed these, not
    // whatever the update found.
    TouchRecord touches[2] = {};
    touches[1].identifier = 1;
    for (auto _ : state) {
        SkyPlateDataFill(screen.get(), payload.data(), static_cast<int>(payload.size()));
        SkyplateDataFix(screen.get());
        const auto now = FrameHealth::Clock::now();
        if (withHealth) health.OnScanWords(*screen, now);
        SkyplateUpdateBlobs(screen.get());
        if (withHealth) health.OnTouches(touches, 2, now);
        benchmark::DoNotOptimize(screen->outCount);
    }
}

// Fill and fix run once before the loop, so each iteration times only the health pass over the
// same words and touches.
void HealthPassOnly(benchmark::State& state) {
    ContextArea screen = tessellor::codec::SetUpArea(tessellor::codec::FiguresOf(Model()));
    const std::vector<uint8_t> payload = TwoTouchPayload(Model());
    SkyPlateDataFill(screen.get(), payload.data(), static_cast<int>(payload.size()));
    SkyplateDataFix(screen.get());
    FrameHealth health("5A4B100100000001", 1);
    health.Arm(*screen, 1, nullptr, FrameHealth::Clock::now());
    TouchRecord touches[2] = {};
    touches[1].identifier = 1;
    for (auto _ : state) {
        const auto now = FrameHealth::Clock::now();
        health.OnScanWords(*screen, now);
        health.OnTouches(touches, 2, now);
    }
}

void Report(benchmark::State& state) {
    ContextArea screen = tessellor::codec::SetUpArea(tessellor::codec::FiguresOf(Model()));
    FrameHealth health("5A4B100100000001", 1);
    health.Arm(*screen, 1, nullptr, FrameHealth::Clock::now());
    // kWindow scans are recorded before timing starts, so each timed Report call summarises a
    // window filled with kWindow scans rather than an empty one.
    for (int i = 0; i < FrameHealth::kWindow; ++i) health.OnScanWords(*screen, FrameHealth::Clock::now());
    for (auto _ : state) benchmark::DoNotOptimize(health.Report(FrameHealth::Clock::now()).scans);
}

// The two captures run the same function and differ only in withHealth.
BENCHMARK_CAPTURE(ScanStep, Alone, false);
BENCHMARK_CAPTURE(ScanStep, WithHealth, true);
BENCHMARK(HealthPassOnly);
BENCHMARK(Report);

}  // namespace

BENCHMARK_MAIN();
