// SkyplateScreenSetup: geometry, slope table and the reset of every per-frame state.
#include "Tessellor/src/internal.h"

#include <atomic>
#include <cmath>
#include <cstring>

namespace tessellor {
namespace {

// The one process-wide state of the library: set-up turns output smoothing on
// and nothing turns it off.
std::atomic<bool> g_outputSmoothing{false};

void ResetCounters(ScreenContext& ctx) {
    ctx.scaleX = 1.0f;
    ctx.scaleY = 1.0f;
    ctx.previousCount = 0;
    ctx.outCount = 0;
    ctx.nextId = 0;
    ctx.frameCounter = 0;
    ctx.workCount = 0;
    ctx.blobCount = 0;
    ctx.recording = 0;
    ctx.orientation = 0;
    ctx.penEnabled = 0.0f;
    ctx.detectMode = 1;
    ctx.fastFrame = 1;  // whatever the parameters ask for
    ctx.flipY = 1;
    ctx.flipX = 1;
    ctx.eraseBackground = 1;
}

void CopyGeometry(ScreenContext& ctx, const ScreenSetupParams& params) {
    ctx.diagonal = params.diagonal;
    ctx.nX = params.ledsX + 2 * ctx.extraX;
    ctx.nY = params.ledsY + 2 * ctx.extraY;
    ctx.beamsX = params.beamsX;
    ctx.beamsY = params.beamsY;
    ctx.gapX = params.gapX;
    ctx.gapY = params.gapY;
    ctx.width = params.width;
    ctx.height = params.height;
    ctx.halfX = params.beamsX / 2;
    ctx.halfY = params.beamsY / 2;
    ctx.pitchX = ctx.width / static_cast<float>(ctx.nX);
    ctx.pitchY = ctx.height / static_cast<float>(ctx.nY);
    ctx.jumpLimit = params.jumpLimit;
    ctx.maskedLedCount = 0;
    ctx.ledTotal = ctx.nX + ctx.nY;
    ctx.mmPerLed = static_cast<float>(
        ctx.diagonal * 25.4 / std::sqrt(static_cast<double>(ctx.nX) * ctx.nX + static_cast<double>(ctx.nY) * ctx.nY));
}

void ResetCalibration(ScreenContext& ctx) {
    SkyplateScreenCalibrationEx(&ctx, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0);
    const float legacy[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    std::memcpy(ctx.legacyPoints, legacy, sizeof legacy);
    ctx.scaleX = 1.0f;
    ctx.scaleY = 1.0f;
}

void ResetBackgroundAndSmoothing(ScreenContext& ctx) {
    ResetBackgroundMask(ctx);
    std::memset(ctx.voteCounters, 0, sizeof ctx.voteCounters);
    // Unwritten history slots read as "every beam lit".
    std::memset(ctx.history, 0xFF, sizeof ctx.history);
    ctx.historyIndex = 0;
    EnableOutputSmoothing();
    std::memset(ctx.smoothing, 0, sizeof ctx.smoothing);
    ctx.smoothingCount = 0;
    ctx.smoothingTracks = ctx.smoothing;
}

// Y entries: change of x per unit of y along an oblique Y beam. X entries:
// change of y per unit of x along an oblique X beam (0 for the straight beam).
// Beam counts beyond the table's capacity leave the table untouched rather
// than writing past it.
void BuildSlopeTable(ScreenContext& ctx) {
    if (ctx.beamsY < 0 || ctx.beamsX < 0 || ctx.beamsY + ctx.beamsX > TESSELLOR_SLOPES) return;
    for (int k = -ctx.halfY; k <= ctx.halfY; ++k)
        ctx.slopes[ctx.halfY + k] = -(static_cast<float>(ctx.gapY) * ctx.pitchY * static_cast<float>(k) / ctx.width);
    for (int k = -ctx.halfX; k <= ctx.halfX; ++k)
        ctx.slopes[ctx.beamsY + ctx.halfY + k] =
            k == 0 ? 0.0f : ctx.height / (static_cast<float>(ctx.gapX) * ctx.pitchX * static_cast<float>(k));
}

}  // namespace

bool OutputSmoothingEnabled() { return g_outputSmoothing.load(std::memory_order_relaxed); }
void EnableOutputSmoothing() { g_outputSmoothing.store(true, std::memory_order_relaxed); }

}  // namespace tessellor

extern "C" TESSELLOR_API int SkyplateScreenSetup(ScreenContext* ctx, const ScreenSetupParams* params) {
    using namespace tessellor;
    ResetCounters(*ctx);
    CopyGeometry(*ctx, *params);
    ResetCalibration(*ctx);
    ResetBackgroundAndSmoothing(*ctx);
    BuildSlopeTable(*ctx);
    std::memset(ctx->idInUse, 0, sizeof ctx->idInUse);
    ctx->nextId = 0;
    ctx->trackedCount = 0;
    ctx->ready = 1;
    return 1;
}
