// From detection coordinates to output coordinates, and the long corner press
// that asks the service for a calibration.
#include "Tessellor/src/blob_track.h"

namespace tessellor::blob {
namespace {

constexpr int kCornerHoldScans = 500;

// By value: the records are packed, and std::clamp would bind references to their fields.
float Clamp01(float value) { return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value; }

void Mirror(const ScreenContext& ctx, BlobRecord& blob) {
    if (ctx.flipX) {
        blob.x = 1.0f - blob.x;
        for (int v = 0; v < blob.vertexCount; ++v) blob.vertices[v][0] = 1.0f - blob.vertices[v][0];
    }
    if (ctx.flipY) {
        blob.y = 1.0f - blob.y;
        for (int v = 0; v < blob.vertexCount; ++v) blob.vertices[v][1] = 1.0f - blob.vertices[v][1];
    }
}

// A single touch held in the bottom-right corner for 500 scans asks for calibration.
void CountCornerHold(ScreenContext& ctx) {
    const bool inCorner =
        ctx.blobCount == 1 && ctx.blobs[0].x > 1.0f - 3.0f * ctx.pitchX && ctx.blobs[0].y > 1.0f - 3.0f * ctx.pitchY;
    if (!inCorner) {
        ctx.cornerHoldFrames = 0;
        ctx.enterCalibration = 0;
        return;
    }
    if (++ctx.cornerHoldFrames > kCornerHoldScans - 1) {
        ctx.enterCalibration = 1;
        ctx.cornerHoldFrames = 0;
        WriteDebugText("enterClibration!");
    }
}

// The virtual edge LEDs widen the detection area; the output spans the physical LEDs only.
void RemoveMargins(const ScreenContext& ctx, BlobRecord& blob) {
    const float scaleX = static_cast<float>(ctx.nX) / static_cast<float>(ctx.nX - 2 * ctx.extraX);
    const float scaleY = static_cast<float>(ctx.nY) / static_cast<float>(ctx.nY - 2 * ctx.extraY);
    blob.x = scaleX * (blob.x - 0.5f) + 0.5f;
    blob.y = scaleY * (blob.y - 0.5f) + 0.5f;
}

}  // namespace

void MapToOutput(ScreenContext& ctx) {
    for (int b = 0; b < ctx.blobCount; ++b) Mirror(ctx, ctx.blobs[b]);
    CountCornerHold(ctx);
    const bool calibrate = CalibrationActive(ctx);
    for (int b = 0; b < ctx.blobCount;) {
        BlobRecord& blob = ctx.blobs[b];
        RemoveMargins(ctx, blob);
        if (calibrate) {
            float x = blob.x, y = blob.y;
            MapThroughCalibration(ctx, x, y, &x, &y);
            blob.x = x;
            blob.y = y;
        }
        if (blob.x < -0.5f && blob.y < -0.5f) {  // outside the calibrated area
            RemoveBlob(ctx, b);
            continue;
        }
        blob.x = Clamp01(blob.x);
        blob.y = Clamp01(blob.y);
        ++b;
    }
}

}  // namespace tessellor::blob
