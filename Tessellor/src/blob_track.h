// Tracking half of SkyplateUpdateBlobs: output mapping, matching, life cycle,
// output order, jitter freeze and path smoothing.
#ifndef TESSELLOR_SRC_BLOB_TRACK_H
#define TESSELLOR_SRC_BLOB_TRACK_H

#include "Tessellor/src/blob_common.h"

namespace tessellor::blob {

// Mirroring, the corner-hold calibration request, margin removal, calibration and clamping.
void MapToOutput(ScreenContext& ctx);

// Responsive profile: a blob that holds where two reported touches are
// headed (their shadows ran together) is split into both predictions.
void SplitMergedPairs(ScreenContext& ctx);

// Gives every blob the identity of the tracked touch it continues, or a new one.
void MatchTouches(ScreenContext& ctx);

// Minimum age and miss limit for the blob count after tracking.
struct LifeRules {
    int minimumAge;
    int missLimit;
};
LifeRules ChooseLifeRules(const ScreenContext& ctx);

// Live list update; writes the output records (live entries of the minimum age) into the blobs array.
void UpdateLiveTouches(ScreenContext& ctx, LifeRules rules);

// Output order (oldest first) and, when asked, the jitter freeze of young
// touches; then the tracked list becomes the live list.
void FinishOutput(ScreenContext& ctx, bool freezeYoungTouches);

// Path smoothing of the output touches.
void SmoothPaths(ScreenContext& ctx);

}  // namespace tessellor::blob

#endif  // TESSELLOR_SRC_BLOB_TRACK_H
