// Per-scan cost of the library on a 65-inch 7-beam frame: fill + fix + update
// of the payload the frame sends, as the service runs them. After set-up and
// 460 empty scans (untimed: the frame starts untouched and learns its
// background), each run replays a cycle of 500 scans with the fingers moving
// and 100 scans without them. Background learning samples every third scan
// that follows an empty one, so the learning scans of the gap are measured at
// their natural share. Besides Google Benchmark's mean, each case reports the
// median, 99th percentile and maximum of the single scans (median_us, p99_us,
// max_us), timed with the thread's CPU clock so that a busy machine's
// preemptions do not count as scan time. Every case runs in both tracking
// profiles (profile 0: classic, 1: responsive, timed by the clock as in the
// service), so that their costs come from the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

#include "Tessellor/model/FingerPayload.h"
#include "Tessellor/model/ModelScreen.h"

namespace tessellor::model {
namespace {

constexpr int kTouchScans = 500;
constexpr int kCycleScans = 600;
constexpr int kWarmUpScans = 460;

// Payloads of a cycle: `count` fingers wandering slowly over the screen.
std::vector<std::vector<uint8_t>> MakeCycle(const BeamModel& model, int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> place(0.08, 0.92), angle(0.0, 6.283);
    std::vector<Point> at(count), step(count);
    for (int f = 0; f < count; ++f) {
        at[f] = {place(random), place(random)};
        const double a = angle(random);
        step[f] = {0.0015 * std::cos(a), 0.0015 * std::sin(a)};
    }
    std::vector<std::vector<uint8_t>> payloads(kCycleScans);
    for (int s = 0; s < kCycleScans; ++s) {
        std::vector<Finger> fingers;
        const int present = s < kTouchScans ? count : 0;
        for (int f = 0; f < present; ++f) {
            at[f].x += step[f].x;
            at[f].y += step[f].y;
            if (at[f].x < 0.05 || at[f].x > 0.95) step[f].x = -step[f].x;
            if (at[f].y < 0.05 || at[f].y > 0.95) step[f].y = -step[f].y;
            fingers.push_back({at[f], 10.0});
        }
        FingerPayload(model, fingers, payloads[s]);
    }
    return payloads;
}

void UseProfile(ModelScreen& screen, int profile) {
    const TrackingProfile choice{profile, TESSELLOR_RESPONSIVE_MIN_CUTOFF_HZ, TESSELLOR_RESPONSIVE_BETA,
                                 TESSELLOR_RESPONSIVE_DERIVATIVE_CUTOFF_HZ, 0.0f};
    SkyplateSetTrackingProfile(&screen.context(), &choice);
}

double ThreadMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

void ReportScanTimes(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["max_us"] = micros.back();
}

void BM_ScanFillFixUpdate(benchmark::State& state) {
    const int touches = int(state.range(0));
    ModelScreen screen(codec::FrameModelNamed(kLargeFrame));
    UseProfile(screen, int(state.range(1)));
    const auto payloads = MakeCycle(screen.model(), touches, 17u + unsigned(touches));
    for (int s = 0; s < kWarmUpScans; ++s) screen.ScanPayload({});
    ScreenContext* ctx = &screen.context();
    std::vector<double> micros;
    micros.reserve(1 << 20);
    int scan = 0;
    int reported = 0;
    for (auto _ : state) {
        const std::vector<uint8_t>& payload = payloads[scan];
        const double start = ThreadMicros();
        SkyPlateDataFill(ctx, payload.data(), int(payload.size()));
        SkyplateDataFix(ctx);
        SkyplateUpdateBlobs(ctx);
        const double end = ThreadMicros();
        if (micros.size() < micros.capacity()) micros.push_back(end - start);
        if (scan == kTouchScans - 1) reported = ctx->outCount;
        scan = (scan + 1) % kCycleScans;
    }
    ReportScanTimes(state, micros);
    state.SetLabel("touches reported at the end of the touch scans: " + std::to_string(reported));
}
BENCHMARK(BM_ScanFillFixUpdate)->ArgsProduct({{0, 1, 5, 10}, {0, 1}})->ArgNames({"touches", "profile"});

// Detection and tracking alone, on beam words written straight into the context.
void BM_UpdateOnly(benchmark::State& state) {
    const int touches = int(state.range(0));
    ModelScreen screen(codec::FrameModelNamed(kLargeFrame));
    UseProfile(screen, int(state.range(1)));
    const BeamModel& model = screen.model();
    std::mt19937 random(5);
    std::uniform_real_distribution<double> place(0.08, 0.92);
    std::vector<std::vector<uint16_t>> scans(64);
    for (auto& words : scans) {
        std::vector<Finger> fingers;
        for (int f = 0; f < touches; ++f) fingers.push_back({{place(random), place(random)}, 10.0});
        words = model.BeamWords(fingers);
    }
    ScreenContext* ctx = &screen.context();
    size_t next = 0;
    for (auto _ : state) {
        const std::vector<uint16_t>& words = scans[next++ % scans.size()];
        std::copy(words.begin(), words.end(), ctx->beamWords);
        SkyplateUpdateBlobs(ctx);
        benchmark::DoNotOptimize(ctx->outCount);
    }
}
BENCHMARK(BM_UpdateOnly)->ArgsProduct({{1, 10}, {0, 1}})->ArgNames({"touches", "profile"});

}  // namespace
}  // namespace tessellor::model

BENCHMARK_MAIN();
