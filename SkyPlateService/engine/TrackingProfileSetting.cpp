/*
 * Turns the stored tracking settings into a profile for the core library and keeps the chosen
 * profile for all sessions. TrackingProfileFromValues starts from the classic profile with the
 * responsive filter defaults, switches the kind only for "responsive", and checks each filter
 * figure, adding a sentence to problems for every rejected value. The result is stored once and
 * handed out as a copy under a mutex.
 */
#include "SkyPlateService/engine/TrackingProfileSetting.h"

#include <cmath>
#include <mutex>

namespace skyplate::service::engine {

const char* const kTrackingProfileKey = "Configuration:TrackingProfile";
const char* const kTrackingMinCutoffKey = "Configuration:TrackingMinCutoff";
const char* const kTrackingBetaKey = "Configuration:TrackingBeta";
const char* const kTrackingDerivativeCutoffKey = "Configuration:TrackingDerivativeCutoff";

namespace {

TrackingProfile ClassicProfile() {
    return TrackingProfile{TESSELLOR_PROFILE_CLASSIC, TESSELLOR_RESPONSIVE_MIN_CUTOFF_HZ, TESSELLOR_RESPONSIVE_BETA,
                           TESSELLOR_RESPONSIVE_DERIVATIVE_CUTOFF_HZ, 0.0f};
}

std::mutex profileLock;
TrackingProfile configuredProfile = ClassicProfile();

float FigureOrDefault(double value, float fallback, const char* key, std::string& problems) {
    // Only 0 < value < 1e6 passes, so NaN, infinities, zero, negatives and overly large figures
    // take the fallback. For example, 0.5 is kept, while -2 gives the fallback and a sentence
    // naming the key and both numbers.
    if (std::isfinite(value) && value > 0.0 && value < 1.0e6) return static_cast<float>(value);
    problems += std::string(key) + ": " + std::to_string(value) + " is no positive figure, " +
                std::to_string(fallback) + " is used; ";
    return fallback;
}

}  // namespace

TrackingProfile TrackingProfileFromValues(const TrackingProfileValues& values, std::string& problems) {
    TrackingProfile profile = ClassicProfile();
    if (values.profile == "responsive") {
        profile.profile = TESSELLOR_PROFILE_RESPONSIVE;
    } else if (!values.profile.empty() && values.profile != "classic") {
        problems += std::string(kTrackingProfileKey) + ": \"" + values.profile +
                    "\" is neither \"classic\" nor \"responsive\", classic is used; ";
    }
    // The filter figures are filled in whichever kind was chosen, so a classic profile carries
    // them too.
    profile.minCutoffHz =
        FigureOrDefault(values.minCutoffHz, TESSELLOR_RESPONSIVE_MIN_CUTOFF_HZ, kTrackingMinCutoffKey, problems);
    profile.beta = FigureOrDefault(values.beta, TESSELLOR_RESPONSIVE_BETA, kTrackingBetaKey, problems);
    profile.derivativeCutoffHz = FigureOrDefault(values.derivativeCutoffHz, TESSELLOR_RESPONSIVE_DERIVATIVE_CUTOFF_HZ,
                                                 kTrackingDerivativeCutoffKey, problems);
    return profile;
}

void SetConfiguredTrackingProfile(const TrackingProfile& profile) {
    std::lock_guard<std::mutex> guard(profileLock);
    configuredProfile = profile;
}

TrackingProfile ConfiguredTrackingProfile() {
    std::lock_guard<std::mutex> guard(profileLock);
    return configuredProfile;
}

}  // namespace skyplate::service::engine
