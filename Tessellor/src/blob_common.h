// Helpers shared by the blob detection and tracking stages of SkyplateUpdateBlobs.
#ifndef TESSELLOR_SRC_BLOB_COMMON_H
#define TESSELLOR_SRC_BLOB_COMMON_H

#include "Tessellor/src/internal.h"

#include <cmath>

namespace tessellor::blob {

// The context's records are packed: take their fields by value, never bind a
// reference or pointer to one (std::min and friends take references).

// Capacities of the detection stages.
constexpr int kMaxXRuns = 32;
constexpr int kMaxYRuns = TESSELLOR_MAX_WORDS / 2;  // runs need a gap between them
constexpr int kMaxPolygons = 99;                    // the last blob record stays free
constexpr int kMaxDetectedBlobs = 48;
constexpr int kMaxListEntries = TESSELLOR_BEAM_LIST_INTS - 1;

// A run of neighbouring LEDs [start, end) whose tested beam has the same state.
struct Run {
    int start;
    int end;
};

// Straight-beam runs of one scan, in walking order.
struct StraightRuns {
    Run y[kMaxYRuns];
    int yCount;
    Run x[kMaxXRuns];
    int xCount;
};

// Truncation towards zero of a position computed in LED units; far-off values
// (a nearly flat beam) are held where the conversion stays defined.
inline int Trunc(double value) { return static_cast<int>(value < -1.0e6 ? -1.0e6 : value > 1.0e6 ? 1.0e6 : value); }

// Distance of a displacement (normalised units) in millimetres.
inline float DistanceMm(const ScreenContext& ctx, float dx, float dy) {
    const float mx = dx / ctx.pitchX * ctx.mmPerLed;
    const float my = dy / ctx.pitchY * ctx.mmPerLed;
    return std::sqrt(mx * mx + my * my);
}

inline float BlobDistanceMm(const ScreenContext& ctx, const BlobRecord& a, const BlobRecord& b) {
    return DistanceMm(ctx, a.x - b.x, a.y - b.y);
}

// Beam of direction k at Y position j / X index i, as read from the current words.
inline bool YBeamLit(const ScreenContext& ctx, int j, int k) {
    return BeamLit(ctx.beamWords[YWordIndex(ctx, j)], DirectionBit(ctx.halfY, k));
}
inline bool XBeamLit(const ScreenContext& ctx, int i, int k) {
    return BeamLit(ctx.beamWords[XWordIndex(ctx, i)], DirectionBit(ctx.halfX, k));
}

// Removes blob `index`; the following blobs move up.
void RemoveBlob(ScreenContext& ctx, int index);
// Keeps the blobs whose flag is set, in order; returns the new count.
int KeepFlagged(ScreenContext& ctx, const bool* keep);
// A rectangle blob of the candidate's bounds (id -1, age -1, zero velocity).
void MakeRectangleBlob(const ScreenContext& ctx, const CandidateRect& candidate, BlobRecord& blob);

}  // namespace tessellor::blob

#endif  // TESSELLOR_SRC_BLOB_COMMON_H
