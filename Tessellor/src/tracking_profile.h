// Tracking profiles. The classic profile is the library's original behaviour
// and keeps no state beyond the ScreenContext. The responsive profile keeps its
// choice, its filter parameters and one 1-euro filter per touch identity in the
// bytes of the caller's context area that follow the ScreenContext: a
// zero-filled area therefore runs the classic profile, and set-up (which must
// not reach beyond the ScreenContext) leaves the choice alone.
#ifndef TESSELLOR_SRC_TRACKING_PROFILE_H
#define TESSELLOR_SRC_TRACKING_PROFILE_H

#include "Tessellor/src/internal.h"

#include <cstddef>
#include <cstdint>

namespace tessellor {

// Low-pass state of one axis of one touch, in millimetres and mm per second.
struct FilterAxis {
    double value;
    double speed;
};

// Where a held touch's detected centre has stayed off the held position: a
// finger that moved less than the hold band (a nudge, the first millimetres
// of a slow drag) leaves it there, a still one's flips come and go.
struct SteadyOffset {
    double x;          // detected centre where the run began (mm)
    double y;
    int64_t sinceNs;   // scan time the run began; 0 when there is none
    int32_t released;  // 1: the hold is off until the filter has caught up
};

// 1-euro filter of one touch identity.
struct TouchFilter {
    int32_t active;      // 1 while the identity is reported
    int64_t lastTimeNs;  // scan time of the last sample
    FilterAxis x;
    FilterAxis y;
    SteadyOffset offset;
};

struct ProfileArea {
    int32_t profile;  // TESSELLOR_PROFILE_*; 0 in a zero-filled area
    TrackingProfile settings;
    int64_t scanCount;    // scans timed by the fixed period
    int64_t givenTimeNs;  // arrival time of the next scan (SkyplateSetScanTime); 0: none given
    TouchFilter filters[TESSELLOR_MAX_IDS];
};

// The record starts at the first 8-byte boundary after the ScreenContext
// (the area itself comes from an allocator that aligns at least that much).
constexpr size_t kProfileAreaOffset = (sizeof(ScreenContext) + 7) / 8 * 8;
static_assert(kProfileAreaOffset + sizeof(ProfileArea) <= TESSELLOR_CONTEXT_AREA_BYTES,
              "the profile record must fit in the context area");

inline ProfileArea& Profile(ScreenContext& ctx) {
    return *reinterpret_cast<ProfileArea*>(reinterpret_cast<unsigned char*>(&ctx) + kProfileAreaOffset);
}
inline const ProfileArea& Profile(const ScreenContext& ctx) {
    return *reinterpret_cast<const ProfileArea*>(reinterpret_cast<const unsigned char*>(&ctx) + kProfileAreaOffset);
}

inline bool ResponsiveProfile(const ScreenContext& ctx) { return Profile(ctx).profile == TESSELLOR_PROFILE_RESPONSIVE; }

// Responsive profile, in place of the jitter freeze and path smoothing: every
// output touch's position passes through its identity's 1-euro filter on the
// scan time, a still touch held within the band its beams allow. Filters of
// identities no longer reported are released.
void FilterOutputPositions(ScreenContext& ctx);

}  // namespace tessellor

#endif  // TESSELLOR_SRC_TRACKING_PROFILE_H
