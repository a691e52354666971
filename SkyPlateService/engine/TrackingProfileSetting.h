#pragma once
// The tracking profile every frame runs, as the configuration store chooses it. Read once at start-up
// (before the first session), applied by each infrared session right after the core library's screen set-up.
#include <string>

#include "Tessellor/include/Tessellor.h"

namespace skyplate::service::engine {

extern const char* const kTrackingProfileKey;           // "Configuration:TrackingProfile": "classic" or "responsive"
extern const char* const kTrackingMinCutoffKey;         // "Configuration:TrackingMinCutoff", Hz
extern const char* const kTrackingBetaKey;              // "Configuration:TrackingBeta", Hz per mm/s
extern const char* const kTrackingDerivativeCutoffKey;  // "Configuration:TrackingDerivativeCutoff", Hz

// The values as the store holds them; an absent key reads as the empty text or as its default figure.
struct TrackingProfileValues {
    std::string profile;
    double minCutoffHz = TESSELLOR_RESPONSIVE_MIN_CUTOFF_HZ;
    double beta = TESSELLOR_RESPONSIVE_BETA;
    double derivativeCutoffHz = TESSELLOR_RESPONSIVE_DERIVATIVE_CUTOFF_HZ;
};

// The profile the values choose (scans timed by the clock). An empty or unknown profile name gives the
// classic profile, a filter figure that is not a finite positive number its default; each such case adds a
// sentence, ended by "; ", to `problems`.
TrackingProfile TrackingProfileFromValues(const TrackingProfileValues& values, std::string& problems);

// The profile of every frame; classic until start-up sets it. Safe from any thread.
void SetConfiguredTrackingProfile(const TrackingProfile& profile);
TrackingProfile ConfiguredTrackingProfile();

}  // namespace skyplate::service::engine
