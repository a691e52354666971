// The distortion setting: what a distorted frame reports for a finger, and the setting's text.
#include <cmath>

#include <gtest/gtest.h>

#include "tools/emulator/FrameDistortion.h"
#include "tools/emulator/FrameSettings.h"

namespace skyplate::emulator {
namespace {

TEST(FrameDistortion, MovesScalesTurnsAndMountsTheFramesCoordinates) {
    struct Case {
        const char* setting;
        double x, y;            // on the screen
        double frameX, frameY;  // what the frame reports
    };
    const Case cases[] = {
        {"none", 0.3, 0.7, 0.3, 0.7},
        {"0.02:-0.03:1:1:0", 0.3, 0.7, 0.32, 0.67},
        {"0:0:1.1:0.9:0", 0.3, 0.7, 0.28, 0.68},
        {"0:0:1:1:2", 0.5, 0.5, 0.5, 0.5},                            // the centre stays where it is
        {"0:0:1:1:30", 1.0, 0.5, 0.5 + 0.25 * std::sqrt(3.0), 0.75},  // clockwise on the screen
        {"0:0:1:1:0:1", 0.25, 0.75, 0.75, 0.75},                      // mounted a quarter turn: the host turns it back
        {"0:0:1:1:0:2", 0.25, 0.75, 0.75, 0.25},
        {"0.01:0:1.05:1:1.5:3", 0.5, 0.5, 0.5, 0.51},
    };
    for (const Case& c : cases) {
        FrameDistortion distortion;
        std::string error;
        ASSERT_TRUE(ParseFrameDistortion(c.setting, distortion, error)) << c.setting << ": " << error;
        double x = c.x, y = c.y;
        distortion.Apply(x, y);
        EXPECT_NEAR(x, c.frameX, 1e-9) << c.setting;
        EXPECT_NEAR(y, c.frameY, 1e-9) << c.setting;
    }
}

TEST(FrameDistortion, MalformedSettingsAreRefusedAndChangeNothing) {
    FrameSettings settings = DefaultFrameSettings(FindFramePreset("E65-7").value(), 0);
    std::string error;
    ASSERT_TRUE(ApplyFrameOption(settings, "distort", "0.01:0.02:1.1:0.9:3", error));
    for (const char* bad : {"", "1", "0:0:1:1", "0:0:1:1:0:1:2", "0.6:0:1:1:0", "0:0:0:1:0", "0:0:1:1:50",
                            "0:0:1:1:0:1.5", "0:0:1:1:0:4", "x:0:1:1:0", "0:0:1:1:nan"}) {
        EXPECT_FALSE(ApplyFrameOption(settings, "distort", bad, error)) << bad;
        EXPECT_FALSE(error.empty());
        EXPECT_DOUBLE_EQ(settings.distortion.scaleX, 1.1) << bad;
    }
}

}  // namespace
}  // namespace skyplate::emulator
