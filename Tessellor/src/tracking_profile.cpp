// SkyplateSetTrackingProfile: the choice of tracking profile for one context.
#include "Tessellor/src/tracking_profile.h"

#include <cmath>
#include <cstring>

namespace tessellor {
namespace {

bool PositiveFinite(float value) { return std::isfinite(value) && value > 0.0f; }

bool Acceptable(const TrackingProfile& p) {
    if (p.profile != TESSELLOR_PROFILE_CLASSIC && p.profile != TESSELLOR_PROFILE_RESPONSIVE) return false;
    return PositiveFinite(p.minCutoffHz) && PositiveFinite(p.beta) && PositiveFinite(p.derivativeCutoffHz) &&
           std::isfinite(p.scanPeriodMs) && p.scanPeriodMs >= 0.0f;
}

}  // namespace
}  // namespace tessellor

extern "C" TESSELLOR_API int SkyplateSetTrackingProfile(ScreenContext* ctx, const TrackingProfile* profile) {
    using namespace tessellor;
    if (ctx == nullptr || profile == nullptr || !Acceptable(*profile)) return 0;
    ProfileArea& area = Profile(*ctx);
    // Filters start again from the touches' current positions; identities,
    // the live list and the tracked list belong to both profiles and stay.
    std::memset(area.filters, 0, sizeof area.filters);
    area.scanCount = 0;
    area.settings = *profile;
    area.profile = profile->profile;
    // The path smoothing starts fresh tracks when the classic profile returns.
    if (profile->profile == TESSELLOR_PROFILE_RESPONSIVE) ctx->smoothingCount = 0;
    return 1;
}

extern "C" TESSELLOR_API int SkyplateSetScanTime(ScreenContext* ctx, int64_t monotonicNs) {
    if (ctx == nullptr || monotonicNs <= 0) return 0;
    tessellor::Profile(*ctx).givenTimeNs = monotonicNs;
    return 1;
}
