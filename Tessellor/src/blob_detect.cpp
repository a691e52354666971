// Blob detection stages around the background masking step: the one-axis
// push, the lost single touch, recovery of a missed touch and the limits.
#include "Tessellor/src/blob_detect.h"
#include "Tessellor/src/tracking_profile.h"

namespace tessellor::blob {
namespace {

bool SeenOnOneAxisOnly(const ScreenContext& ctx) { return ctx.runsX * ctx.runsY == 0 && ctx.runsX + ctx.runsY != 0; }

// Stage 3: a touch hidden from one axis sits near that axis' edge, beyond
// what the oblique beams alone can place; push its centre outwards.
void PushOneAxisBlobsOutwards(ScreenContext& ctx) {
    if (!SeenOnOneAxisOnly(ctx)) return;
    const bool alongY = ctx.runsY == 0;
    const float margin = alongY ? ctx.gapY * ctx.pitchY : ctx.gapX * ctx.pitchX;
    for (int b = 0; b < ctx.blobCount; ++b) {
        BlobRecord& blob = ctx.blobs[b];
        const float position = alongY ? blob.y : blob.x;
        const float shift = (alongY ? blob.sizeY : blob.sizeX) / 4.0f;
        float moved = position;
        if (position < margin) moved -= shift;
        if (position > 1.0f - margin) moved += shift;
        if (alongY)
            blob.y = moved;
        else
            blob.x = moved;
    }
}

// Stages 4 and 6 fall back to the first candidate's rectangle.
void TakeFirstCandidate(ScreenContext& ctx) {
    MakeRectangleBlob(ctx, ctx.candidates[0], ctx.blobs[0]);
    ctx.blobCount = 1;
}

// Counts the blocked oblique beams of the three positions around the one
// whose beam of each direction passes through (x, y).
int BlockedBeamsAround(const ScreenContext& ctx, float x, float y) {
    int blocked = 0;
    for (int k = -ctx.halfY; k <= ctx.halfY; ++k) {
        if (k == 0) continue;
        const int centre = Trunc((y - YSlope(ctx, k) * x) / ctx.pitchY);
        for (int j = centre - 1; j <= centre + 1; ++j) {
            const int end = j - k * ctx.gapY;
            const bool physical =
                j >= ctx.extraY && j < ctx.nY - ctx.extraY && end >= ctx.extraY && end < ctx.nY - ctx.extraY;
            if (physical && !YBeamLit(ctx, j, k)) ++blocked;
        }
    }
    for (int k = -ctx.halfX; k <= ctx.halfX; ++k) {
        if (k == 0) continue;
        const int centre = Trunc((x - y / XSlope(ctx, k)) / ctx.pitchX);
        for (int i = centre - 1; i <= centre + 1; ++i) {
            const int end = i + k * ctx.gapX;
            const bool physical =
                i >= ctx.extraX && i < ctx.nX - ctx.extraX && end >= ctx.extraX && end < ctx.nX - ctx.extraX;
            if (physical && !XBeamLit(ctx, i, k)) ++blocked;
        }
    }
    return blocked;
}

// Stage 6: cutting and ghost removal left nothing although both axes saw a
// touch; keep the first rectangle when enough oblique beams around it are dark.
void RecoverMissedTouch(ScreenContext& ctx) {
    if (ctx.maskedLedCount >= 5 || ctx.blobCount != 0 || ctx.candidateCount == 0) return;
    if (ctx.runsX == 0 || ctx.runsY == 0) return;
    BlobRecord rectangle;
    MakeRectangleBlob(ctx, ctx.candidates[0], rectangle);
    if (BlockedBeamsAround(ctx, rectangle.x, rectangle.y) > 3) TakeFirstCandidate(ctx);
}

// Responsive profile: two close fingers on a diagonal give one straight-beam
// run on each axis, and the lit oblique beams between them cut the candidate
// into two blobs. Two blobs at least 10 mm apart (the merge distance) that each
// explain enough blocked beams alone are two fingers, not noise.
bool TwoFingersInOneCandidate(ScreenContext& ctx) {
    if (!ResponsiveProfile(ctx) || ctx.runsX != 1 || ctx.runsY != 1 || ctx.maskedLedCount != 0) return false;
    if (BlobDistanceMm(ctx, ctx.blobs[0], ctx.blobs[1]) < 10.0f) return false;
    const int threshold = UniqueBeamThreshold(ctx);
    return BeamsExplainedAlone(ctx, 0) >= threshold && BeamsExplainedAlone(ctx, 1) >= threshold;
}

// Stage 7: the identity limit and noise seen on one axis only.
void ApplyLimits(ScreenContext& ctx) {
    if (ctx.blobCount > kMaxDetectedBlobs) ctx.blobCount = kMaxDetectedBlobs;
    if (ctx.blobCount == 1 && SeenOnOneAxisOnly(ctx)) {
        const bool continuesOneTouch =
            ctx.trackedCount != 0 && ctx.previousCount != 2 && !(ctx.trackedCount == 1 && ctx.tracked[0].age < 60);
        if (!continuesOneTouch) ctx.blobCount = 0;
    }
    if (ctx.blobCount == 2 && ctx.runsX * ctx.runsY < 2 && ctx.runsX + ctx.runsY > 0) {
        if (TwoFingersInOneCandidate(ctx)) {
            PlaceTwoFingersInOneCandidate(ctx);
        } else {
            ctx.blobCount = 0;
            // Both axes saw one run: whatever the two blobs are, a touch is there (two fingers on a
            // diagonal, two passing each other). Reporting nothing would lose it: keep the run's candidate.
            if (ctx.runsX == 1 && ctx.runsY == 1 && ctx.candidateCount > 0) TakeFirstCandidate(ctx);
        }
    }
}

}  // namespace

bool DetectBeforeMasking(ScreenContext& ctx) {
    StraightRuns runs;
    if (FindCandidates(ctx, runs)) return true;
    CutCandidates(ctx);
    // Kept for the next scan's ghost condition and for background learning.
    ctx.workCount = (ctx.runsX == 0 || ctx.runsY == 0) ? 0 : ctx.blobCount;
    PushOneAxisBlobsOutwards(ctx);
    if (ctx.runsX == 1 && ctx.runsY == 1 && ctx.blobCount == 0) TakeFirstCandidate(ctx);
    return false;
}

void DetectAfterMasking(ScreenContext& ctx, bool endedEarly) {
    if (!endedEarly) {
        const int previousBlobCount = ctx.lastBlobCount;
        ctx.lastBlobCount = ctx.workCount;
        EliminateGhosts(ctx, previousBlobCount);
        RecoverMissedTouch(ctx);
    }
    ApplyLimits(ctx);
}

}  // namespace tessellor::blob
