// Detection stage 2: every candidate rectangle is cut by the strips of the
// oblique beams that arrived, since no touch can lie on a lit beam's path.
#include "Tessellor/src/blob_detect.h"
#include "Tessellor/src/blob_polygon.h"

#include <algorithm>
#include <cmath>

namespace tessellor::blob {
namespace {

// Range [first, end) of LED positions whose beams of one direction may cross a candidate.
struct Range {
    int first;
    int end;
};

// Y positions whose direction-k beams can cross the candidate, limited to
// physical LEDs whose receiver is physical too.
Range YCrossingRange(const ScreenContext& ctx, const CandidateRect& c, int k) {
    const double s = YSlope(ctx, k);
    const double perX = static_cast<double>(ctx.nY) / ctx.nX;
    const int iS = c.xStart - ctx.nY - 1, iE = c.xEnd - ctx.nY - 1;
    const int first = ctx.extraY, end = ctx.nY - ctx.extraY, shift = k * ctx.gapY;
    if (k < 0)
        return {std::max(Trunc(c.yStart - iE * perX * s), first),
                std::min(Trunc(c.yEnd - iS * perX * s) + 1, end + shift)};
    return {std::max(Trunc(c.yStart - iS * perX * s), first + shift), std::min(Trunc(c.yEnd - iE * perX * s) + 1, end)};
}

// X indexes whose direction-k beams can cross the candidate.
Range XCrossingRange(const ScreenContext& ctx, const CandidateRect& c, int k) {
    const double s = XSlope(ctx, k);
    const double perY = static_cast<double>(ctx.nX) / ctx.nY;
    const int iS = c.xStart - ctx.nY - 1, iE = c.xEnd - ctx.nY - 1;
    const int first = ctx.extraX, end = ctx.nX - ctx.extraX, shift = k * ctx.gapX;
    if (k < 0)
        return {std::max(Trunc(iS - c.yStart * perY / s), first - shift),
                std::min(Trunc(iE - c.yEnd * perY / s) + 1, end)};
    return {std::max(Trunc(iS - c.yEnd * perY / s), first), std::min(Trunc(iE - c.yStart * perY / s) + 1, end - shift)};
}

// Cuts the polygons [first, blobCount) by one band, skipping the pieces each
// cut produces. Returns false when the polygon capacity is reached.
bool CutPolygons(ScreenContext& ctx, int first, const Band& band) {
    int p = first;
    while (p < ctx.blobCount) {
        const CutOutcome outcome = CutBlob(ctx, p, band);
        p += PieceCount(outcome);
        if (ctx.blobCount > kMaxPolygons - 1) {
            ctx.blobCount = kMaxPolygons;
            return false;
        }
    }
    return true;
}

// Cuts by every lit run of direction k within the range. `lit(p)` reads the beam
// at position p, `band(a, b)` gives the strip of the lit run [a, b).
template <typename LitFn, typename BandFn>
bool CutByLitRuns(ScreenContext& ctx, int first, Range range, LitFn lit, BandFn band) {
    int runStart = -1;
    for (int p = range.first; p <= range.end && ctx.blobCount > first; ++p) {
        const bool isLit = p < range.end && lit(p);
        if (isLit && runStart < 0) runStart = p;
        if (!isLit && runStart >= 0) {
            if (!CutPolygons(ctx, first, band(runStart, p))) return false;
            runStart = -1;
        }
    }
    return true;
}

bool CutByObliqueBeams(ScreenContext& ctx, int first, const CandidateRect& c) {
    for (int k = -ctx.halfY; k <= ctx.halfY; ++k) {
        if (k == 0) continue;
        const auto lit = [&ctx, k](int j) { return YBeamLit(ctx, j, k); };
        const auto band = [&ctx, k](int a, int b) { return YBeamBand(ctx, k, a, b); };
        if (!CutByLitRuns(ctx, first, YCrossingRange(ctx, c, k), lit, band)) return false;
    }
    for (int k = -ctx.halfX; k <= ctx.halfX; ++k) {
        if (k == 0) continue;
        const auto lit = [&ctx, k](int i) { return XBeamLit(ctx, i, k); };
        const auto band = [&ctx, k](int a, int b) { return XBeamBand(ctx, k, a, b); };
        if (!CutByLitRuns(ctx, first, XCrossingRange(ctx, c, k), lit, band)) return false;
    }
    return true;
}

// Slivers left between beams are no touches: once more than two polygons
// exist, this candidate's pieces under 4 mm^2 (16 with 100 candidates or more) go.
void RemoveSmallPieces(ScreenContext& ctx, int first) {
    if (ctx.blobCount <= 2) return;
    const float limit = ctx.candidateCount >= 100 ? 16.0f : 4.0f;
    for (int p = first; p < ctx.blobCount;) {
        const BlobRecord& blob = ctx.blobs[p];
        const float extent = (blob.sizeX / ctx.pitchX * ctx.mmPerLed) * (blob.sizeY / ctx.pitchY * ctx.mmPerLed);
        if (extent < limit)
            RemoveBlob(ctx, p);
        else
            ++p;
    }
}

}  // namespace

bool CutCandidates(ScreenContext& ctx) {
    for (int c = 0; c < ctx.candidateCount; ++c) {
        const CandidateRect candidate = ctx.candidates[c];
        const int first = ctx.blobCount;
        MakeRectangleBlob(ctx, candidate, ctx.blobs[first]);
        ++ctx.blobCount;
        if (ctx.blobCount > kMaxPolygons - 1 || !CutByObliqueBeams(ctx, first, candidate)) {
            if (ctx.blobCount > kMaxPolygons) ctx.blobCount = kMaxPolygons;
            return false;
        }
        RemoveSmallPieces(ctx, first);
    }
    return true;
}

}  // namespace tessellor::blob
