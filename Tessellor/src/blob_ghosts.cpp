// Detection stage 5: ghost elimination. Where the blocked beams of several
// touches cross, polygons appear that no touch occupies. Each blocked beam
// keeps a list of the blobs it passes through; a blob that alone explains
// enough blocked beams is real, and the others are confirmed greedily by the
// beams that the confirmed ones leave unexplained (the responsive profile
// weighs every choice of them instead, blob_ghost_cover.cpp).
#include "Tessellor/src/blob_beam_lists.h"
#include "Tessellor/src/blob_detect.h"
#include "Tessellor/src/blob_disc_beams.h"
#include "Tessellor/src/tracking_profile.h"

#include <algorithm>
#include <cmath>

namespace tessellor::blob {
namespace {

// LEDs of one direction: [first, last] inclusive.
struct LedSpan {
    int first;
    int last;
};

// Beam list of an LED (Y position j -> j, X index i -> nY + i) and direction position.
int ListIndex(const ScreenContext& ctx, int led, int directionPosition) {
    return led * (ctx.beamsX > ctx.beamsY ? ctx.beamsX : ctx.beamsY) + directionPosition;
}

template <typename ProjectFn>
void ProjectPolygon(const BlobRecord& blob, ProjectFn project, double& lo, double& hi) {
    lo = INFINITY;
    hi = -INFINITY;
    for (int v = 0; v < blob.vertexCount; ++v) {
        const double d = project(blob.vertices[v][0], blob.vertices[v][1]);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
}

// Y positions whose direction-k beams pass through the blob; their receivers stay physical.
LedSpan YSpan(const ScreenContext& ctx, const BlobRecord& blob, int k) {
    const double s = YSlope(ctx, k);
    double lo, hi;
    ProjectPolygon(
        blob, [s](double x, double y) { return y - s * x; }, lo, hi);
    const int e = -k * ctx.gapY;
    LedSpan span{Trunc(lo / ctx.pitchY), Trunc(hi / ctx.pitchY)};
    span.first = std::max({span.first, ctx.extraY, ctx.extraY - e});
    span.last = std::min({span.last, ctx.nY - ctx.extraY - 1, ctx.nY - ctx.extraY - e - 1});
    return span;
}

// X indexes whose direction-k beams pass through the blob. The straight X beam
// is clamped to the whole row only, virtual edge LEDs included.
LedSpan XSpan(const ScreenContext& ctx, const BlobRecord& blob, int k) {
    double lo, hi;
    if (k == 0) {
        ProjectPolygon(
            blob, [](double x, double) { return x; }, lo, hi);
        return {std::max(Trunc(lo / ctx.pitchX), 0), std::min(Trunc(hi / ctx.pitchX), ctx.nX - 1)};
    }
    const double s = XSlope(ctx, k);
    ProjectPolygon(
        blob, [s](double x, double y) { return x - y / s; }, lo, hi);
    const int e = k * ctx.gapX;
    LedSpan span{Trunc(lo / ctx.pitchX), Trunc(hi / ctx.pitchX)};
    span.first = std::max({span.first, ctx.extraX, ctx.extraX - e});
    span.last = std::min({span.last, ctx.nX - ctx.extraX - 1, ctx.nX - ctx.extraX - e - 1});
    return span;
}

void Record(ScreenContext& ctx, UsedLists& used, int list, int blob) {
    if (list < 0 || list >= TESSELLOR_BEAM_LISTS) return;
    if (ListCount(ctx, list) <= 0) {
        ctx.beamHits[list][0] = 0;
        used.index[used.count++] = list;
    }
    const int count = ListCount(ctx, list);
    if (count >= kMaxListEntries) return;  // further blobs are not recorded
    ctx.beamHits[list][1 + count] = blob;
    ctx.beamHits[list][0] = count + 1;
}

// Records the blob in the list of every blocked, usable beam of one direction.
void RecordDirection(ScreenContext& ctx, UsedLists& used, int blob, int led0, int wordBase, int wordStep, int bit,
                     int directionPosition, LedSpan span) {
    for (int p = span.first; p <= span.last; ++p) {
        const int word = wordBase + wordStep * p;
        if (BeamLit(ctx.beamWords[word], bit) || !BeamUsable(ctx, word, bit)) continue;
        Record(ctx, used, ListIndex(ctx, led0 + p, directionPosition), blob);
    }
}

void BuildBeamLists(ScreenContext& ctx, UsedLists& used) {
    for (int b = 0; b < ctx.blobCount; ++b) {
        const BlobRecord& blob = ctx.blobs[b];
        for (int k = -ctx.halfY; k <= ctx.halfY; ++k)
            RecordDirection(ctx, used, b, 0, ctx.nY - 1, -1, DirectionBit(ctx.halfY, k), ctx.halfY + k,
                            YSpan(ctx, blob, k));
        for (int k = -ctx.halfX; k <= ctx.halfX; ++k)
            RecordDirection(ctx, used, b, ctx.nY, ctx.nY, 1, DirectionBit(ctx.halfX, k), ctx.halfX + k,
                            XSpan(ctx, blob, k));
    }
}

void ClearBeamLists(ScreenContext& ctx, const UsedLists& used) {
    for (int u = 0; u < used.count; ++u) ctx.beamHits[used.index[u]][0] = 0;
}

bool NearEdge(const ScreenContext& ctx, const BlobRecord& blob) {
    const float marginX = static_cast<float>(ctx.gapX) * ctx.pitchX;
    const float marginY = static_cast<float>(ctx.gapY) * ctx.pitchY;
    return blob.x < marginX || blob.x > 1.0f - marginX || blob.y < marginY || blob.y > 1.0f - marginY;
}

void ConfirmByUniqueBeams(ScreenContext& ctx, const UsedLists& used, int threshold) {
    for (int b = 0; b < ctx.blobCount; ++b) ctx.blobs[b].uniqueBeams = 0;
    for (int u = 0; u < used.count; ++u) {
        const int list = used.index[u];
        if (ListCount(ctx, list) == 1) ++ctx.blobs[ListBlob(ctx, list, 0)].uniqueBeams;
    }
    for (int b = 0; b < ctx.blobCount; ++b) {
        BlobRecord& blob = ctx.blobs[b];
        blob.confirmed = blob.uniqueBeams >= (NearEdge(ctx, blob) ? threshold : 3) ? 1 : 0;
    }
}

bool ListHoldsConfirmed(const ScreenContext& ctx, int list) {
    for (int e = 0; e < ListCount(ctx, list); ++e)
        if (ctx.blobs[ListBlob(ctx, list, e)].confirmed) return true;
    return false;
}

// Confirms blobs one at a time by the beams that no confirmed blob explains.
void ConfirmBySupport(ScreenContext& ctx, const UsedLists& used, int threshold) {
    for (;;) {
        for (int u = 0; u < used.count; ++u) {
            const int list = used.index[u];
            if (ListCount(ctx, list) > 0 && ListHoldsConfirmed(ctx, list)) ctx.beamHits[list][0] = 0;  // discarded
        }
        for (int b = 0; b < ctx.blobCount; ++b) ctx.blobSupport[b][0] = 0;
        for (int u = 0; u < used.count; ++u) {
            const int list = used.index[u];
            for (int e = 0; e < ListCount(ctx, list); ++e) ++ctx.blobSupport[ListBlob(ctx, list, e)][0];
        }
        int best = 0;
        for (int b = 0; b < ctx.blobCount; ++b) {
            if (ctx.blobSupport[b][0] < threshold) ctx.blobSupport[b][0] = 0;
            if (ctx.blobSupport[b][0] > best) best = ctx.blobSupport[b][0];
        }
        if (best < threshold) return;
        int chosen = -1;
        for (int b = 0; b < ctx.blobCount; ++b) {
            const int support = ctx.blobSupport[b][0];
            if (support <= 0 || support < best - 1) continue;
            if (chosen < 0 || ctx.blobs[b].area > ctx.blobs[chosen].area) chosen = b;  // ties: the earlier
        }
        ctx.blobs[chosen].confirmed = 1;
    }
}

// Three blobs from a two by two grid: keep the two at the ends of the strictly longest side.
void ResolveThreeOfFour(ScreenContext& ctx) {
    BlobRecord* b = ctx.blobs;
    for (int i = 0; i < 3; ++i) b[i].confirmed = 1;
    const float d01 = BlobDistanceMm(ctx, b[0], b[1]);
    const float d12 = BlobDistanceMm(ctx, b[1], b[2]);
    const float d02 = BlobDistanceMm(ctx, b[0], b[2]);
    if (d01 > d12 && d01 > d02)
        b[2].confirmed = 0;
    else if (d12 > d01 && d12 > d02)
        b[0].confirmed = 0;
    else
        b[1].confirmed = 0;
}

// Responsive profile: the two-by-two rule also drops the real corner finger of
// three fingers in an L. A ghost that survived the cutting lies where every
// beam through it also passes through a real touch, so it explains no blocked
// beam alone; the corner finger blocks beams of its own. The dropped blob
// comes back when it alone explains two blocked beams (one more than a beam
// shaded at its border could give a ghost). Two, not the unique-beam count's
// three of 7-beam frames: with the oblique beams of the E65-7 frame (gaps
// 12/10) a corner finger 25 mm from its neighbours often has only two.
constexpr int kCornerAloneBeams = 2;

// Where the legs of the L run along the rows, every beam through the corner
// finger's polygon also passes through a leg finger's polygon (the polygons
// reach up to a pitch beyond the fingers), and the corner explains no beam
// alone by the lists. Round fingers are narrower than their polygons: the
// dropped blob also comes back when a finger at its centre would darken three
// observed oblique beams that fingers at the two kept blobs would not darken,
// one more than the lists ask for, as fingers are taken at a typical 10 mm
// and a ghost's beams are all darkened by the fingers whose shadows cross
// there.
constexpr int kCornerDiscBeams = 3;

void KeepCornerExplainedAlone(ScreenContext& ctx) {
    for (int b = 0; b < 3; ++b) {
        if (ctx.blobs[b].confirmed) continue;
        const int alone = BeamsExplainedAlone(ctx, b);
        ctx.blobs[b].uniqueBeams = alone;
        if (alone >= kCornerAloneBeams || CountDiscBeams(ctx, b).darkAlone >= kCornerDiscBeams)
            ctx.blobs[b].confirmed = 1;
        return;
    }
}

// The same L where the oblique beams did not cut its fourth corner away: four
// blobs on a two-by-two grid, of which the lists confirm the two at the ends
// of a diagonal. Of the other two, the corner finger comes back when a round
// finger there darkens three beams alone and one at the fourth corner at most
// one: a square of four fingers, or beams that cannot tell them apart, keep
// both out.
void KeepCornerOfFourByDiscs(ScreenContext& ctx) {
    if (ctx.runsX != 2 || ctx.runsY != 2 || ctx.maskedLedCount != 0 || ctx.blobCount != 4) return;
    int open[2], openCount = 0;
    for (int b = 0; b < 4; ++b)
        if (!ctx.blobs[b].confirmed) {
            if (openCount == 2) return;
            open[openCount++] = b;
        }
    if (openCount != 2) return;
    const int first = CountDiscBeams(ctx, open[0]).darkAlone, second = CountDiscBeams(ctx, open[1]).darkAlone;
    if (first >= kCornerDiscBeams && second <= 1) ctx.blobs[open[0]].confirmed = 1;
    if (second >= kCornerDiscBeams && first <= 1) ctx.blobs[open[1]].confirmed = 1;
}

void RemoveUnconfirmed(ScreenContext& ctx) {
    bool keep[TESSELLOR_MAX_BLOBS];
    for (int b = 0; b < ctx.blobCount; ++b) keep[b] = ctx.blobs[b].confirmed != 0;
    KeepFlagged(ctx, keep);
}

// Of two blobs closer than 10 mm only the larger stays (with equal areas, the later).
void MergeCloseBlobs(ScreenContext& ctx) {
    bool keep[TESSELLOR_MAX_BLOBS];
    for (int b = 0; b < ctx.blobCount; ++b) keep[b] = true;
    for (int i = 0; i < ctx.blobCount; ++i) {
        for (int j = i + 1; j < ctx.blobCount && keep[i]; ++j) {
            if (!keep[j] || BlobDistanceMm(ctx, ctx.blobs[i], ctx.blobs[j]) >= 10.0f) continue;
            if (ctx.blobs[i].area > ctx.blobs[j].area)
                keep[j] = false;
            else
                keep[i] = false;
        }
    }
    KeepFlagged(ctx, keep);
}

}  // namespace

int BeamsExplainedAlone(ScreenContext& ctx, int index) {
    UsedLists used;
    used.count = 0;
    BuildBeamLists(ctx, used);
    int alone = 0;
    for (int u = 0; u < used.count; ++u) {
        const int list = used.index[u];
        if (ListCount(ctx, list) == 1 && ListBlob(ctx, list, 0) == index) ++alone;
    }
    ClearBeamLists(ctx, used);
    return alone;
}

void EliminateGhosts(ScreenContext& ctx, int previousBlobCount) {
    const bool oneRunOnAnAxis = ctx.runsY == 1 || ctx.runsX == 1;
    if (ctx.blobCount <= 1) return;
    if (oneRunOnAnAxis && ctx.maskedLedCount == 0 && ctx.candidateCount >= previousBlobCount) return;

    if (ctx.runsX == 2 && ctx.runsY == 2 && ctx.maskedLedCount == 0 && ctx.blobCount == 3) {
        ResolveThreeOfFour(ctx);
        if (ResponsiveProfile(ctx)) KeepCornerExplainedAlone(ctx);
    } else {
        static_assert(sizeof(UsedLists) < 64 * 1024, "the used-list record lives on the stack");
        UsedLists used;
        used.count = 0;
        BuildBeamLists(ctx, used);
        const int threshold = UniqueBeamThreshold(ctx);
        ConfirmByUniqueBeams(ctx, used, threshold);
        // A blob of the responsive choice explains alone as many beams as the corner of an L must.
        if (!ResponsiveProfile(ctx) || !ConfirmByLeastExplanation(ctx, used, std::min(threshold, kCornerAloneBeams)))
            ConfirmBySupport(ctx, used, threshold);
        ClearBeamLists(ctx, used);
        if (ResponsiveProfile(ctx)) KeepCornerOfFourByDiscs(ctx);
    }
    RemoveUnconfirmed(ctx);
    MergeCloseBlobs(ctx);
}

}  // namespace tessellor::blob
