// Detection stage 1: runs of blocked straight beams and the candidate rectangles they pair into.
#include "Tessellor/src/blob_detect.h"

namespace tessellor::blob {
namespace {

// While 1 to 4 LEDs have a masked straight beam, those LEDs count as lit when runs are found.
bool StraightBlocked(const ScreenContext& ctx, int word, bool maskedReadsLit) {
    const int bit = DirectionBit(ctx.halfX, 0);
    if (BeamLit(ctx.beamWords[word], bit)) return false;
    return !(maskedReadsLit && !BeamUsable(ctx, word, bit));
}

// Runs of blocked straight beams over the physical positions of one row.
// `wordBase`/`wordStep` give the word of a position; `stop` ends the walk early.
template <typename StopFn>
int CollectRuns(const ScreenContext& ctx, int first, int end, int wordBase, int wordStep, bool maskedReadsLit,
                Run* runs, int capacity, StopFn stop) {
    int count = 0;
    int runStart = -1;
    for (int p = first; p < end; ++p) {
        if (count >= capacity || stop(count)) return count;
        const bool blocked = StraightBlocked(ctx, wordBase + wordStep * p, maskedReadsLit);
        if (blocked && runStart < 0) runStart = p;
        if (!blocked && runStart >= 0) {
            runs[count++] = {runStart, p};
            runStart = -1;
        }
    }
    if (runStart >= 0 && count < capacity && !stop(count)) runs[count++] = {runStart, end};
    return count;
}

void CollectStraightRuns(const ScreenContext& ctx, bool maskedReadsLit, StraightRuns& runs) {
    const auto never = [](int) { return false; };
    runs.xCount =
        CollectRuns(ctx, ctx.extraX, ctx.nX - ctx.extraX, ctx.nY, 1, maskedReadsLit, runs.x, kMaxXRuns, never);
    // The Y walk stops early only once both rows hold more than 31 runs.
    const int xCount = runs.xCount;
    runs.yCount = CollectRuns(ctx, ctx.extraY, ctx.nY - ctx.extraY, ctx.nY - 1, -1, maskedReadsLit, runs.y, kMaxYRuns,
                              [xCount](int yCount) { return yCount > 31 && xCount > 31; });
}

void AddCandidate(ScreenContext& ctx, Run xRun, Run yRun) {
    if (ctx.candidateCount >= TESSELLOR_MAX_CANDIDATES) return;
    ctx.candidates[ctx.candidateCount++] = {ctx.nY + 1 + xRun.start, ctx.nY + 1 + xRun.end, yRun.start, yRun.end};
}

// Touches seen on one axis only: every run of the other axis spans the whole physical row.
void AddOneAxisCandidates(ScreenContext& ctx, const StraightRuns& runs) {
    const Run wholeX{ctx.extraX, ctx.nX - ctx.extraX};
    const Run wholeY{ctx.extraY, ctx.nY - ctx.extraY};
    for (int y = 0; y < runs.yCount; ++y) AddCandidate(ctx, wholeX, runs.y[y]);
    if (runs.yCount > 0) return;
    for (int x = 0; x < runs.xCount; ++x) AddCandidate(ctx, runs.x[x], wholeY);
}

// Many small candidates along one row: each becomes a rectangle blob without
// cutting, as long as every centre stays within six pitches of the one before.
bool TakeLineOfTouches(ScreenContext& ctx) {
    for (int c = 0; c < ctx.candidateCount && ctx.blobCount < kMaxPolygons; ++c) {
        BlobRecord& blob = ctx.blobs[ctx.blobCount];
        MakeRectangleBlob(ctx, ctx.candidates[c], blob);
        if (ctx.blobCount > 0) {
            const BlobRecord& before = ctx.blobs[ctx.blobCount - 1];
            if (std::fabs(blob.x - before.x) > 6.0f * ctx.pitchX || std::fabs(blob.y - before.y) > 6.0f * ctx.pitchY) {
                ctx.blobCount = 0;
                ctx.lastBlobCount = 0;
                return false;
            }
        }
        ++ctx.blobCount;
    }
    ctx.lastBlobCount = ctx.blobCount;
    return true;
}

bool IsLineOfTouches(const ScreenContext& ctx) {
    if (ctx.runsX * ctx.runsY <= 4 || ctx.maskedLedCount != 0) return false;
    if (ctx.runsX != 1 && ctx.runsY != 1) return false;
    const CandidateRect& first = ctx.candidates[0];
    return first.xEnd - first.xStart < 5 && first.yEnd - first.yStart < 5;
}

}  // namespace

bool FindCandidates(ScreenContext& ctx, StraightRuns& runs) {
    ctx.blobCount = 0;
    ctx.workCount = 0;
    ctx.candidateCount = 0;
    const bool maskedReadsLit = ctx.maskedLedCount >= 1 && ctx.maskedLedCount <= 4;
    CollectStraightRuns(ctx, maskedReadsLit, runs);
    ctx.runsX = runs.xCount;
    ctx.runsY = runs.yCount;

    for (int y = 0; y < runs.yCount; ++y)
        for (int x = 0; x < runs.xCount; ++x) AddCandidate(ctx, runs.x[x], runs.y[y]);

    // With no masked LED the runs above were found from the beam words alone.
    if (runs.xCount * runs.yCount == 0 && ctx.maskedLedCount == 0) AddOneAxisCandidates(ctx, runs);
    return IsLineOfTouches(ctx) && TakeLineOfTouches(ctx);
}

}  // namespace tessellor::blob
