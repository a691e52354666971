#pragma once
// The two tracking profiles every table of the harness shows, one row each,
// and how a screen is put into one (100 scans per second, the harness's pace).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "Tessellor/model/ModelScreen.h"

namespace tessellor::model::harness {

struct ProfileChoice {
    const char* name;
    int32_t profile;
};
constexpr ProfileChoice kProfiles[] = {{"classic", TESSELLOR_PROFILE_CLASSIC},
                                       {"responsive", TESSELLOR_PROFILE_RESPONSIVE}};
constexpr int kProfileCount = int(std::size(kProfiles));

inline void UseProfile(ModelScreen& screen, const ProfileChoice& choice) {
    const TrackingProfile profile{choice.profile, TESSELLOR_RESPONSIVE_MIN_CUTOFF_HZ, TESSELLOR_RESPONSIVE_BETA,
                                  TESSELLOR_RESPONSIVE_DERIVATIVE_CUTOFF_HZ, 10.0f};
    if (!SkyplateSetTrackingProfile(&screen.context(), &profile)) {
        std::fprintf(stderr, "the library refused tracking profile %s\n", choice.name);
        std::exit(1);
    }
}

// Learning samples every third scan until scan 450 whatever it holds; a
// screen is put to use after that, as a frame is after the service starts.
constexpr int kWarmUpScans = 460;

inline void WarmUp(ModelScreen& screen) {
    for (int s = 0; s < kWarmUpScans; ++s) screen.ScanPayload({});
}

}  // namespace tessellor::model::harness
