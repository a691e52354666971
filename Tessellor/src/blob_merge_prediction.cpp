// Two tracked fingers whose shadows run together for a few scans (passing
// each other closer than their shadows' width plus a pitch) come out of
// detection as one blob. Matched as it is, that blob continues one of them
// at the pair's middle and the other is missed: the continued identity jumps
// to the middle, its speed turns towards it, and when the fingers part it
// can take the other finger. So where one blob holds where both touches are
// headed, it stands for both: it is split into two records at the touches'
// predicted positions, shifted together so their middle is the blob's centre
// (what the beams measure of the pair) and kept inside the blob's extent.
#include "Tessellor/src/blob_track.h"

#include <cmath>

namespace tessellor::blob {
namespace {

// Touches closer than this are one contact for the library (blobs under
// 10 mm apart are merged on purpose): two fingers pinched together are not split.
constexpr float kMinPairSeparationMm = 15.0f;
// A touch must have been reported, not just seen: a fresh blob beside
// another is the start of a touch, not a prediction to keep.
constexpr int kMinTouchAge = 3;

struct Extent {
    float halfX;  // output units
    float halfY;
};

// The blob's extent in output units (the polygon's size is measured over the
// virtual edge LEDs, which the output leaves out).
Extent OutputExtent(const ScreenContext& ctx, const BlobRecord& blob) {
    const float scaleX = static_cast<float>(ctx.nX) / static_cast<float>(ctx.nX - 2 * ctx.extraX);
    const float scaleY = static_cast<float>(ctx.nY) / static_cast<float>(ctx.nY - 2 * ctx.extraY);
    return {blob.sizeX * scaleX / 2.0f, blob.sizeY * scaleY / 2.0f};
}

struct Prediction {
    float x;
    float y;
};

Prediction Predict(const TrackedTouch& touch) {
    const float steps = static_cast<float>(touch.missed + 1);
    return {touch.rawX + touch.vx * steps, touch.rawY + touch.vy * steps};
}

bool Inside(const BlobRecord& blob, Extent e, Prediction p, float marginX, float marginY) {
    return std::fabs(p.x - blob.x) <= e.halfX + marginX && std::fabs(p.y - blob.y) <= e.halfY + marginY;
}

// The blob whose centre lies nearest the prediction.
int NearestBlob(const ScreenContext& ctx, Prediction p) {
    int nearest = -1;
    float best = 0.0f;
    for (int b = 0; b < ctx.blobCount; ++b) {
        const float d = DistanceMm(ctx, ctx.blobs[b].x - p.x, ctx.blobs[b].y - p.y);
        if (nearest < 0 || d < best) {
            nearest = b;
            best = d;
        }
    }
    return nearest;
}

float Clamp(float value, float low, float high) { return value < low ? low : value > high ? high : value; }

bool Reported(const TrackedTouch& touch) { return touch.age >= kMinTouchAge && touch.missed == 0; }

// Shadows that ran together leave fewer blobs than there were reported
// touches; where there are as many, every touch has a blob of its own (one
// may hold two predictions when a track sat on a ghost of the grid).
bool FewerBlobsThanTouches(const ScreenContext& ctx) {
    int reported = 0;
    for (int t = 0; t < ctx.trackedCount; ++t) reported += Reported(ctx.tracked[t]);
    return ctx.blobCount < reported;
}

// The touch's blob of the previous scan (its size is one finger's), or null.
const BlobRecord* PreviousBlobOf(const ScreenContext& ctx, int id) {
    for (int b = 0; b < ctx.previousCount; ++b)
        if (ctx.previousBlobs[b].id == id) return &ctx.previousBlobs[b];
    return nullptr;
}

// The two touches that blob `b` stands for, or false when it is not exactly two.
bool TwoTouchesIn(const ScreenContext& ctx, int b, int& first, int& second) {
    const BlobRecord& blob = ctx.blobs[b];
    const Extent extent = OutputExtent(ctx, blob);
    int found = 0;
    for (int t = 0; t < ctx.trackedCount; ++t) {
        const TrackedTouch& touch = ctx.tracked[t];
        if (!Reported(touch) || PreviousBlobOf(ctx, touch.id) == nullptr) continue;
        const Prediction p = Predict(touch);
        if (!Inside(blob, extent, p, ctx.pitchX / 2.0f, ctx.pitchY / 2.0f) || NearestBlob(ctx, p) != b) continue;
        if (found == 0) first = t;
        if (found == 1) second = t;
        ++found;
    }
    return found == 2;
}

// Two shadows that ran together span both fingers' extents at their
// distance: a blob a pitch smaller on an axis is one finger that two
// predictions happen to fall in (a track left on the wrong corner of a grid).
bool SpansBoth(const ScreenContext& ctx, const BlobRecord& blob, Prediction p, Prediction q, const BlobRecord& a,
               const BlobRecord& b) {
    const Extent merged = OutputExtent(ctx, blob), one = OutputExtent(ctx, a), other = OutputExtent(ctx, b);
    return 2.0f * merged.halfX >= std::fabs(p.x - q.x) + one.halfX + other.halfX - ctx.pitchX &&
           2.0f * merged.halfY >= std::fabs(p.y - q.y) + one.halfY + other.halfY - ctx.pitchY;
}

void Split(ScreenContext& ctx, int b, const TrackedTouch& one, const TrackedTouch& other) {
    const Prediction p = Predict(one), q = Predict(other);
    if (DistanceMm(ctx, p.x - q.x, p.y - q.y) < kMinPairSeparationMm) return;
    const BlobRecord oneBefore = *PreviousBlobOf(ctx, one.id);
    const BlobRecord otherBefore = *PreviousBlobOf(ctx, other.id);
    BlobRecord& blob = ctx.blobs[b];
    if (!SpansBoth(ctx, blob, p, q, oneBefore, otherBefore)) return;
    const Extent e = OutputExtent(ctx, blob);
    const float centreX = blob.x, centreY = blob.y;
    const float shiftX = centreX - (p.x + q.x) / 2.0f, shiftY = centreY - (p.y + q.y) / 2.0f;
    // Each part keeps its finger's size, so the next scan of the merge is judged against one finger again.
    const auto place = [&](BlobRecord& record, Prediction at, const BlobRecord& before) {
        record.x = Clamp(at.x + shiftX, centreX - e.halfX, centreX + e.halfX);
        record.y = Clamp(at.y + shiftY, centreY - e.halfY, centreY + e.halfY);
        record.sizeX = before.sizeX;
        record.sizeY = before.sizeY;
    };
    BlobRecord& added = ctx.blobs[ctx.blobCount++];
    added = blob;
    place(added, q, otherBefore);
    place(blob, p, oneBefore);
}

}  // namespace

void SplitMergedPairs(ScreenContext& ctx) {
    const int detected = ctx.blobCount;
    if (!FewerBlobsThanTouches(ctx)) return;
    for (int b = 0; b < detected && ctx.blobCount < TESSELLOR_MAX_BLOBS; ++b) {
        int first = -1, second = -1;
        if (TwoTouchesIn(ctx, b, first, second)) Split(ctx, b, ctx.tracked[first], ctx.tracked[second]);
    }
}

}  // namespace tessellor::blob
