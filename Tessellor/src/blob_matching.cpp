// Matching the blobs of this scan with the touches of the previous one.
//
// A tracked touch that found its blob is marked in a flag array of this scan
// rather than by negating its identity: identity 0 negated is still 0 and
// would stay open for a second blob.
//
// trackedSteps counts the scans in which a touch was reported; it travels
// from the tracked touch to the blob that continues it (the life cycle uses
// it to drop a lost touch that was never reported).
#include "Tessellor/src/blob_track.h"
#include "Tessellor/src/tracking_profile.h"

#include <algorithm>

namespace tessellor::blob {
namespace {

constexpr float kBaseDistanceLimitMm = 50.0f;
constexpr float kOldTouchBonusMm = 25.0f;
constexpr int kOldTouchAge = 5;

struct Pair {
    int blob;
    int touch;
    float score;
    bool bonus;  // the old-touch bonus was taken off the score
};

float PredictedDistanceMm(const ScreenContext& ctx, const BlobRecord& blob, const TrackedTouch& touch) {
    const float steps = static_cast<float>(touch.missed + 1);
    return DistanceMm(ctx, blob.x - (touch.rawX + touch.vx * steps), blob.y - (touch.rawY + touch.vy * steps));
}

// Three times the mean speed (the tracked touches' velocities summed, in
// millimetres per scan, divided by the blob count) plus 50 millimetres.
float DistanceLimitMm(const ScreenContext& ctx) {
    if (ctx.blobCount == 0) return kBaseDistanceLimitMm;
    float sumX = 0.0f, sumY = 0.0f;
    for (int t = 0; t < ctx.trackedCount; ++t) {
        sumX += ctx.tracked[t].vx;
        sumY += ctx.tracked[t].vy;
    }
    return 3.0f * DistanceMm(ctx, sumX, sumY) / static_cast<float>(ctx.blobCount) + kBaseDistanceLimitMm;
}

// The closest pair of an unmatched blob and an unmatched touch; the first wins ties.
bool ClosestPair(const ScreenContext& ctx, const bool* matched, bool ageBonus, Pair& best) {
    bool found = false;
    for (int b = 0; b < ctx.blobCount; ++b) {
        if (ctx.blobs[b].id != -1) continue;
        for (int t = 0; t < ctx.trackedCount; ++t) {
            if (matched[t]) continue;
            const bool bonus = ageBonus && ctx.tracked[t].age > kOldTouchAge;
            const float score =
                PredictedDistanceMm(ctx, ctx.blobs[b], ctx.tracked[t]) - (bonus ? kOldTouchBonusMm : 0.0f);
            if (!found || score < best.score) {
                best = {b, t, score, bonus};
                found = true;
            }
        }
    }
    return found;
}

// One blob after two touches that lay within five LED pitches of each other:
// the blob continues the older one while the other is young.
bool OneBlobAfterTwoTouches(const ScreenContext& ctx, const bool* matched, Pair& pair) {
    const TrackedTouch& t0 = ctx.tracked[0];
    const TrackedTouch& t1 = ctx.tracked[1];
    const float dx = t0.rawX - t1.rawX, dy = t0.rawY - t1.rawY;
    const bool close = std::sqrt(dx * dx + dy * dy) < 5.0f / static_cast<float>(ctx.nX);
    if (close && t0.age > t1.age && t1.age <= 9 && !matched[0]) {
        pair = {0, 0, ctx.jumpLimit, false};
        return true;
    }
    if (close && t0.age <= 9 && !matched[1]) {
        pair = {0, 1, ctx.jumpLimit, false};
        return true;
    }
    return ClosestPair(ctx, matched, false, pair);
}

void AssignNewIdentity(ScreenContext& ctx, BlobRecord& blob) {
    int id = ctx.nextId;
    for (int tries = 0; tries < TESSELLOR_MAX_IDS; ++tries) {
        id = (id + 1) % TESSELLOR_MAX_IDS;
        if (!ctx.idInUse[id]) break;
    }
    ctx.nextId = id;
    ctx.idInUse[id] = 1;
    blob.id = id;
    blob.age = -1;
    blob.stillFrames = 0;
    blob.lastX = blob.prevX = blob.histX = blob.x;
    blob.lastY = blob.prevY = blob.histY = blob.y;
}

void Continue(ScreenContext& ctx, BlobRecord& blob, TrackedTouch& touch) {
    blob.id = touch.id;
    touch.age += 1;
    blob.age = touch.age;
    blob.missed = 0;
    blob.vx = ((blob.x - touch.rawX) + touch.vx) / 2.0f;
    blob.vy = ((blob.y - touch.rawY) + touch.vy) / 2.0f;
    blob.stillFrames = (blob.vx == 0.0f && blob.vy == 0.0f) ? touch.stillFrames + 1 : 0;
    blob.lastX = touch.lastX;
    blob.lastY = touch.lastY;
    blob.prevX = touch.x;
    blob.prevY = touch.y;
    blob.histX = touch.histX;
    blob.histY = touch.histY;
    blob.trackedSteps = touch.trackedSteps;
    touch.vx = blob.vx;
    touch.vy = blob.vy;
    touch.rawX = blob.rawX;
    touch.rawY = blob.rawY;
    touch.x = blob.x;
    touch.y = blob.y;
    if (touch.id >= 0 && touch.id < TESSELLOR_MAX_IDS) ctx.idInUse[touch.id] = 1;
}

// Responsive profile: the greedy closest-pair-first choice can hand two
// fingers each other's blobs where both blobs lie about as far from both
// predictions (fingers whose shadows ran together on an axis carry no
// position across it). Two pairs are swapped where the swap brings the
// blobs nearer the predictions in sum; touches of the same age class only,
// so the old-touch bonus decides as before.
void SwapCrossedPairs(const ScreenContext& ctx, Pair* pairs, int count, float limit) {
    const auto distance = [&](int blob, int touch) {
        return PredictedDistanceMm(ctx, ctx.blobs[blob], ctx.tracked[touch]);
    };
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            Pair& a = pairs[i];
            Pair& b = pairs[j];
            if (a.bonus != b.bonus) continue;
            const float crossedA = distance(a.blob, b.touch), crossedB = distance(b.blob, a.touch);
            if (crossedA > limit || crossedB > limit) continue;
            if (crossedA + crossedB < distance(a.blob, a.touch) + distance(b.blob, b.touch)) std::swap(a.blob, b.blob);
        }
}

}  // namespace

void MatchTouches(ScreenContext& ctx) {
    bool matched[TESSELLOR_MAX_BLOBS];
    std::fill(ctx.idInUse, ctx.idInUse + TESSELLOR_MAX_IDS, 0);
    for (int t = 0; t < ctx.trackedCount; ++t) matched[t] = false;
    for (int b = 0; b < ctx.blobCount; ++b) {
        ctx.blobs[b].rawX = ctx.blobs[b].x;
        ctx.blobs[b].rawY = ctx.blobs[b].y;
        ctx.blobs[b].id = -1;
    }
    const float limit = DistanceLimitMm(ctx);
    if (ctx.blobCount == 2 && ctx.trackedCount == 1 && ctx.tracked[0].age < 10) ctx.tracked[0].age = 10;

    Pair pairs[TESSELLOR_MAX_BLOBS];
    int pairCount = 0;
    for (;;) {
        Pair pair{};
        const bool oneAfterTwo = ctx.blobCount == 1 && ctx.trackedCount == 2 && ctx.blobs[0].id == -1;
        const bool found =
            oneAfterTwo ? OneBlobAfterTwoTouches(ctx, matched, pair) : ClosestPair(ctx, matched, true, pair);
        if (found && pair.bonus) pair.score += kOldTouchBonusMm;
        if (!found || pair.score > limit) {
            if (ResponsiveProfile(ctx)) SwapCrossedPairs(ctx, pairs, pairCount, limit);
            for (int p = 0; p < pairCount; ++p) Continue(ctx, ctx.blobs[pairs[p].blob], ctx.tracked[pairs[p].touch]);
            for (int b = 0; b < ctx.blobCount; ++b)
                if (ctx.blobs[b].id == -1) AssignNewIdentity(ctx, ctx.blobs[b]);
            return;
        }
        ctx.blobs[pair.blob].id = ctx.tracked[pair.touch].id;  // taken; continued once every pair is chosen
        matched[pair.touch] = true;
        pairs[pairCount++] = pair;
    }
}

}  // namespace tessellor::blob
