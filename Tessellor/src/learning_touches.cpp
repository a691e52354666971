// Touches that background learning leaves out.
#include "Tessellor/src/learning_touches.h"

#include "Tessellor/src/blob_common.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessellor {
namespace {

// What learning knows of each touch identity, kept in the first unused slot of
// the history (learning uses TESSELLOR_HISTORY_USED of the slots), so that
// set-up clears it with the rest of the context.
struct TouchSeen {
    int32_t state;  // kUnseen, kFromTheStart or kFinger
    float x;        // where it was when first seen (output coordinates)
    float y;
};
constexpr int32_t kUnseen = 0, kFromTheStart = 1, kFinger = 2;
struct TouchesSeen {
    TouchSeen ids[TESSELLOR_MAX_IDS];
};
static_assert(TESSELLOR_HISTORY_USED < TESSELLOR_HISTORY_SLOTS, "a history slot must be free");
static_assert(sizeof(TouchesSeen) <= sizeof(uint16_t) * TESSELLOR_MAX_WORDS, "the records fit in one slot");

TouchesSeen Load(const ScreenContext& ctx) {
    TouchesSeen seen;
    std::memcpy(&seen, ctx.history[TESSELLOR_HISTORY_USED], sizeof seen);
    return seen;
}

void Store(ScreenContext& ctx, const TouchesSeen& seen) {
    std::memcpy(ctx.history[TESSELLOR_HISTORY_USED], &seen, sizeof seen);
}

// Lights the beams of one direction (band a * u + b * v in [p, p + 1)) that reach into the box.
template <typename WordOf>
void LightDirection(ScreenContext& ctx, int slot, double a, double b, const double box[4], int positions, int bit,
                    WordOf wordOf) {
    const double g[] = {a * box[0] + b * box[2], a * box[0] + b * box[3], a * box[1] + b * box[2],
                        a * box[1] + b * box[3]};
    const double lo = std::clamp(*std::min_element(g, g + 4), -1.0, double(positions));
    const double hi = std::clamp(*std::max_element(g, g + 4), -1.0, double(positions));
    for (int p = std::max(int(std::floor(lo)), 0); p <= std::min(int(std::floor(hi)), positions - 1); ++p)
        ctx.history[slot][wordOf(p)] = uint16_t(ctx.history[slot][wordOf(p)] | (1u << bit));
}

// Every beam, straight or oblique, that reaches into the box [u0, u1] x [v0, v1] (LED units).
void LightBox(ScreenContext& ctx, int slot, const double box[4]) {
    const double xPerY = double(ctx.pitchX) / ctx.pitchY, yPerX = double(ctx.pitchY) / ctx.pitchX;
    for (int k = -ctx.halfY; k <= ctx.halfY; ++k)
        LightDirection(ctx, slot, -double(YSlope(ctx, k)) * xPerY, 1.0, box, ctx.nY, DirectionBit(ctx.halfY, k),
                       [&](int j) { return YWordIndex(ctx, j); });
    for (int k = -ctx.halfX; k <= ctx.halfX; ++k) {
        const double s = XSlope(ctx, k);
        const double b = k == 0 || s == 0.0 ? 0.0 : -yPerX / s;
        LightDirection(ctx, slot, 1.0, b, box, ctx.nX, DirectionBit(ctx.halfX, k),
                       [&](int i) { return XWordIndex(ctx, i); });
    }
}

// The touch's polygon (detection coordinates, mirrored for output) as a box in LED units, one LED wider.
bool PolygonBox(const ScreenContext& ctx, const BlobRecord& blob, double box[4]) {
    if (blob.vertexCount <= 0 || ctx.pitchX <= 0.0f || ctx.pitchY <= 0.0f) return false;
    box[0] = box[2] = INFINITY;
    box[1] = box[3] = -INFINITY;
    for (int v = 0; v < std::min(int(blob.vertexCount), TESSELLOR_MAX_VERTICES); ++v) {
        const float vx = blob.vertices[v][0], vy = blob.vertices[v][1];
        const double u = (ctx.flipX ? 1.0 - vx : vx) / ctx.pitchX, w = (ctx.flipY ? 1.0 - vy : vy) / ctx.pitchY;
        box[0] = std::min(box[0], u), box[1] = std::max(box[1], u);
        box[2] = std::min(box[2], w), box[3] = std::max(box[3], w);
    }
    box[0] -= 1.0, box[1] += 1.0, box[2] -= 1.0, box[3] += 1.0;
    return true;
}

}  // namespace

void LightFingersInSample(ScreenContext& ctx, int slot) {
    // The records start with the phase (set-up fills the history with lit words).
    TouchesSeen seen{};
    if (slot > 0) seen = Load(ctx);
    bool present[TESSELLOR_MAX_IDS] = {};
    const int count = ctx.outBlobs == ctx.blobs ? std::clamp(int(ctx.outCount), 0, TESSELLOR_MAX_BLOBS) : 0;
    for (int b = 0; b < count; ++b) {
        const BlobRecord& blob = ctx.blobs[b];
        const int id = blob.id;
        if (id < 0 || id >= TESSELLOR_MAX_IDS) continue;
        present[id] = true;
        TouchSeen& touch = seen.ids[id];
        if (touch.state == kUnseen) touch = {slot == 0 ? kFromTheStart : kFinger, blob.x, blob.y};
        const float movedMm = blob::DistanceMm(ctx, blob.x - touch.x, blob.y - touch.y);
        if (touch.state == kFromTheStart && movedMm > ctx.mmPerLed) touch.state = kFinger;
        double box[4];
        if (touch.state == kFinger && PolygonBox(ctx, blob, box)) LightBox(ctx, slot, box);
    }
    for (int id = 0; id < TESSELLOR_MAX_IDS; ++id)
        if (!present[id]) seen.ids[id].state = kUnseen;
    Store(ctx, seen);
}

}  // namespace tessellor
