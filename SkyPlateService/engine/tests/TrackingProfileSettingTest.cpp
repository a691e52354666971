// The tracking profile key and its filter figures as the configuration store holds them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SkyPlateService/engine/TrackingProfileSetting.h"

namespace skyplate::service::engine {
namespace {

// Each case fills the four stored values and checks the profile, the three filter figures and the
// problem text. The profile name is case-sensitive: "Responsive" falls back to classic. An empty
// name counts as an absent key and is not a problem.
TEST(TrackingProfileSetting, ValuesChooseTheProfileAndBadOnesFallBackWithAProblem) {
    const struct {
        const char* profile;
        double minCutoff, beta, derivativeCutoff;
        int32_t expectedProfile;
        float expectedMinCutoff, expectedBeta, expectedDerivativeCutoff;
        // Where a case names a problem, the problem text must mention that value's key. With no
        // problem named, the text must stay empty.
        const char* problemMentions;  // nullptr: no problem
    } cases[] = {
        {"", 0.5, 0.08, 1.0, TESSELLOR_PROFILE_CLASSIC, 0.5f, 0.08f, 1.0f, nullptr},  // key absent
        {"classic", 0.5, 0.08, 1.0, TESSELLOR_PROFILE_CLASSIC, 0.5f, 0.08f, 1.0f, nullptr},
        {"responsive", 0.8, 0.1, 2.0, TESSELLOR_PROFILE_RESPONSIVE, 0.8f, 0.1f, 2.0f, nullptr},
        {"Responsive", 0.5, 0.08, 1.0, TESSELLOR_PROFILE_CLASSIC, 0.5f, 0.08f, 1.0f, "TrackingProfile"},
        {"responsive", 0.0, 0.08, 1.0, TESSELLOR_PROFILE_RESPONSIVE, TESSELLOR_RESPONSIVE_MIN_CUTOFF_HZ, 0.08f, 1.0f,
         "TrackingMinCutoff"},
        {"responsive", 0.5, -1.0, 1.0, TESSELLOR_PROFILE_RESPONSIVE, 0.5f, TESSELLOR_RESPONSIVE_BETA, 1.0f,
         "TrackingBeta"},
        {"responsive", 0.5, 0.08, NAN, TESSELLOR_PROFILE_RESPONSIVE, 0.5f, 0.08f,
         TESSELLOR_RESPONSIVE_DERIVATIVE_CUTOFF_HZ, "TrackingDerivativeCutoff"},
    };
    for (const auto& c : cases) {
        TrackingProfileValues values;
        values.profile = c.profile;
        values.minCutoffHz = c.minCutoff;
        values.beta = c.beta;
        values.derivativeCutoffHz = c.derivativeCutoff;
        // A fresh string for each case, so the problems reported by one case cannot leak into the
        // next.
        std::string problems;
        const TrackingProfile p = TrackingProfileFromValues(values, problems);
        EXPECT_EQ(p.profile, c.expectedProfile) << c.profile;
        EXPECT_FLOAT_EQ(p.minCutoffHz, c.expectedMinCutoff) << c.profile;
        EXPECT_FLOAT_EQ(p.beta, c.expectedBeta) << c.profile;
        EXPECT_FLOAT_EQ(p.derivativeCutoffHz, c.expectedDerivativeCutoff) << c.profile;
        // Every case must give a scan period of 0, whatever the profile.
        EXPECT_EQ(p.scanPeriodMs, 0.0f) << "a service times scans by the clock";
        if (c.problemMentions)
            EXPECT_NE(problems.find(c.problemMentions), std::string::npos) << problems;
        else
            EXPECT_EQ(problems, "");
    }
}

}  // namespace
}  // namespace skyplate::service::engine
