// Path smoothing: each reported identity keeps a short path of recent
// positions (at most 13 points and 40 mm) and is reported at the path's mean.
// With three touches or more the path grows by a least-squares prediction
// from the averaged recent centres instead of the raw centre.
#include "Tessellor/src/blob_track.h"

#include <cmath>
#include <cstring>

namespace tessellor::blob {
namespace {

// Each output touch is replaced by the mean of its identity's path, and the path and running sums
// live in the context's smoothing tracks across scans. SmoothPaths first compacts away tracks
// whose identity no blob carries, then starts a track for each new identity or feeds the existing
// one. Each centre goes into a ten-entry ring whose mean fills a five-entry ring. A line fitted
// through that ring predicts the next point. Appended points are trimmed from the front, with sums
// and length kept in step.
constexpr int kRawPoints = 10;
constexpr int kAveragedPoints = 5;
constexpr int kMaxPathPoints = 13;
constexpr float kMaxPathMm = 40.0f;
constexpr float kStillRadiusMm = 12.0f;      // fewer than three touches
constexpr float kPredictedStepMm = 0.5f;     // three touches or more
constexpr float kPredictedRadiusMm = 10.0f;  // three touches or more

struct PathPoint {
    float x;
    float y;
};

float TrackDistanceMm(const SmoothingTrack& track, PathPoint a, PathPoint b) {
    const float dx = (a.x - b.x) * track.mmPerUnitX;
    const float dy = (a.y - b.y) * track.mmPerUnitY;
    return std::sqrt(dx * dx + dy * dy);
}

PathPoint PathAt(const SmoothingTrack& track, int i) { return {track.path[i][0], track.path[i][1]}; }

int FindTrack(const ScreenContext& ctx, int id) {
    for (int t = 0; t < ctx.smoothingCount; ++t)
        if (ctx.smoothing[t].id == id) return t;
    return -1;
}

// Tracks of identities no longer reported go; the following move up.
void DropUnreportedTracks(ScreenContext& ctx) {
    // Compaction keeps the order of surviving tracks and rewrites inUse for each one.
    int kept = 0;
    for (int t = 0; t < ctx.smoothingCount; ++t) {
        SmoothingTrack& track = ctx.smoothing[t];
        track.inUse = 0;
        for (int b = 0; b < ctx.blobCount && !track.inUse; ++b)
            if (ctx.blobs[b].id == track.id) track.inUse = 1;
        if (!track.inUse) continue;
        if (kept != t) ctx.smoothing[kept] = track;
        ++kept;
    }
    ctx.smoothingCount = kept;
}

void StartTrack(ScreenContext& ctx, const BlobRecord& touch) {
    // With every track taken, a new identity gets no track this scan and is reported unsmoothed;
    // the start is retried on later scans.
    if (ctx.smoothingCount >= TESSELLOR_SMOOTHING_TRACKS) return;
    SmoothingTrack& track = ctx.smoothing[ctx.smoothingCount++];
    // Zeroing leaves pathLength and both ring indexes at zero.
    std::memset(&track, 0, sizeof track);
    // Both rings are filled with the first centre so early averages and predictions stay at the
    // start point instead of being pulled towards zero.
    for (int i = 0; i < kRawPoints; ++i) {
        track.raw[i][0] = touch.x;
        track.raw[i][1] = touch.y;
    }
    for (int i = 0; i < kAveragedPoints; ++i) {
        track.averaged[i][0] = touch.x;
        track.averaged[i][1] = touch.y;
    }
    track.path[0][0] = touch.x;
    track.path[0][1] = touch.y;
    track.pointFlags[0] = 1;
    track.pathCount = 1;
    track.sumX = touch.x;
    track.sumY = touch.y;
    track.inUse = 1;
    track.id = touch.id;
    // The mm scale is fixed when the track starts and is used for every later distance on this
    // path.
    track.mmPerUnitX = static_cast<float>(ctx.nX) * ctx.mmPerLed;
    track.mmPerUnitY = static_cast<float>(ctx.nY) * ctx.mmPerLed;
}

// Least-squares line through the five averaged points, one step beyond the newest.
float PredictAxis(const SmoothingTrack& track, int axis) {
    float s = 0.0f, w = 0.0f;
    for (int n = 0; n < kAveragedPoints; ++n) {
        // averagedIndex is the next slot to write, so n = 0 is the oldest average and n = 4 the
        // newest.
        const float a = track.averaged[(track.averagedIndex + n) % kAveragedPoints][axis];
        s += a;
        w += static_cast<float>(n) * a;
    }
    // Intercept (30s - 10w) / 50 plus five times slope (5w - 10s) / 50, evaluated at n = 5. For
    // averages 0, 1, 2, 3, 4: s = 10, w = 30, intercept 0, slope 1, prediction 5.
    return (30.0f * s - 10.0f * w) / 50.0f + 5.0f * (5.0f * w - 10.0f * s) / 50.0f;
}

PathPoint PredictAndRecord(SmoothingTrack& track, PathPoint centre) {
    // The prediction uses the averages from before this centre is recorded.
    const PathPoint prediction{PredictAxis(track, 0), PredictAxis(track, 1)};
    track.raw[track.rawIndex][0] = centre.x;
    track.raw[track.rawIndex][1] = centre.y;
    track.rawIndex = static_cast<uint16_t>((track.rawIndex + 1) % kRawPoints);
    float meanX = 0.0f, meanY = 0.0f;
    for (int i = 0; i < kRawPoints; ++i) {
        meanX += track.raw[i][0];
        meanY += track.raw[i][1];
    }
    track.averaged[track.averagedIndex][0] = meanX / kRawPoints;
    track.averaged[track.averagedIndex][1] = meanY / kRawPoints;
    track.averagedIndex = static_cast<uint16_t>((track.averagedIndex + 1) % kAveragedPoints);
    return prediction;
}

void AppendPathPoint(SmoothingTrack& track, PathPoint point) {
    if (track.pathCount >= 15) return;  // the trimming below keeps the path under this
    const PathPoint last = PathAt(track, track.pathCount - 1);
    track.path[track.pathCount][0] = point.x;
    track.path[track.pathCount][1] = point.y;
    track.pointFlags[track.pathCount] = 1;
    ++track.pathCount;
    track.sumX += point.x;
    track.sumY += point.y;
    track.pathLength += TrackDistanceMm(track, last, point);
}

void TrimPath(SmoothingTrack& track) {
    // At least one point is kept, so the division in SmoothPaths never sees zero. Each dropped
    // point also takes its segment out of pathLength.
    while (track.pathCount > 1 && (track.pathLength > kMaxPathMm || track.pathCount > kMaxPathPoints)) {
        const PathPoint first = PathAt(track, 0);
        track.pathLength -= TrackDistanceMm(track, first, PathAt(track, 1));
        track.sumX -= first.x;
        track.sumY -= first.y;
        for (int i = 0; i + 1 < track.pathCount; ++i) {
            track.path[i][0] = track.path[i + 1][0];
            track.path[i][1] = track.path[i + 1][1];
            track.pointFlags[i] = track.pointFlags[i + 1];
        }
        --track.pathCount;
        track.pointFlags[track.pathCount] = 0;
    }
}

void UpdatePath(SmoothingTrack& track, PathPoint centre, PathPoint prediction, int touchCount) {
    const PathPoint first = PathAt(track, 0);
    const PathPoint last = PathAt(track, track.pathCount - 1);
    if (touchCount < 3) {
        const bool unmoved = last.x == centre.x && last.y == centre.y;
        // An unmoved centre far from the path start still appends a duplicate. This adds no length
        // but pulls the mean towards the finger.
        if (unmoved && TrackDistanceMm(track, centre, first) < kStillRadiusMm) return;
        AppendPathPoint(track, centre);
    } else {
        // Both tests must hold to skip: the prediction is within 0.5 mm of the last point and
        // within 10 mm of the first.
        if (TrackDistanceMm(track, prediction, last) < kPredictedStepMm &&
            TrackDistanceMm(track, prediction, first) < kPredictedRadiusMm)
            return;
        AppendPathPoint(track, prediction);
    }
    TrimPath(track);
}

}  // namespace

void SmoothPaths(ScreenContext& ctx) {
    DropUnreportedTracks(ctx);
    for (int b = 0; b < ctx.blobCount; ++b) {
        BlobRecord& touch = ctx.blobs[b];
        const int t = FindTrack(ctx, touch.id);
        if (t < 0) {
            StartTrack(ctx, touch);
            continue;
        }
        SmoothingTrack& track = ctx.smoothing[t];
        const PathPoint centre{touch.x, touch.y};
        // Recording runs for any touch count, so the rings stay current when a third touch
        // arrives.
        const PathPoint prediction = PredictAndRecord(track, centre);
        // The touch count is the number of blobs this scan, not the number of tracks.
        UpdatePath(track, centre, prediction, ctx.blobCount);
        touch.x = track.sumX / static_cast<float>(track.pathCount);
        touch.y = track.sumY / static_cast<float>(track.pathCount);
    }
}

}  // namespace tessellor::blob
