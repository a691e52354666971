// The beam model against the library's own geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "Tessellor/model/BeamModel.h"

namespace tessellor::model {
namespace {

int CountBlocked(const BeamModel& model, const std::vector<uint16_t>& words, bool xRow, int k) {
    int blocked = 0;
    const int n = xRow ? model.nX() : model.nY();
    for (int p = 0; p < n; ++p) {
        const bool exists = xRow ? model.XBeamExists(p, k) : model.YBeamExists(p, k);
        const int word = xRow ? model.XWordIndex(p) : model.YWordIndex(p);
        if (exists && !(words[word] >> model.BeamBit(k) & 1)) ++blocked;
    }
    return blocked;
}

TEST(BeamModel, EmptyScreenLightsEveryExistingBeamAndMarksVirtualLeds) {
    for (const FrameModel& frame : ModelledFrames()) {
        const BeamModel model(frame);
        const std::vector<uint16_t> words = model.BeamWords({});
        ASSERT_EQ(int(words.size()), model.nX() + model.nY());
        for (int k = -frame.geometry.beamsX / 2; k <= frame.geometry.beamsX / 2; ++k) {
            EXPECT_EQ(CountBlocked(model, words, true, k), 0) << frame.name << " k " << k;
            EXPECT_EQ(CountBlocked(model, words, false, k), 0) << frame.name << " k " << k;
        }
        EXPECT_EQ(words[model.XWordIndex(0)], 0x80);
        EXPECT_EQ(words[model.YWordIndex(model.nY() - 1)], 0x80);
        // The straight beam of every physical LED exists; the steepest direction is missing near the ends.
        EXPECT_TRUE(model.XBeamExists(frame.extraX, 0));
        EXPECT_FALSE(model.XBeamExists(frame.extraX, -1));
        EXPECT_TRUE(model.XBeamExists(frame.extraX, 1));
    }
}

TEST(BeamModel, ScreenAndBeamCoordinatesAreInverse) {
    for (const FrameModel& frame : ModelledFrames()) {
        const BeamModel model(frame);
        for (const Point p : {Point{0.0, 0.0}, Point{0.3, 0.8}, Point{1.0, 1.0}}) {
            const Point back = model.BeamToScreen(model.ScreenToBeam(p));
            EXPECT_NEAR(back.x, p.x, 1e-12);
            EXPECT_NEAR(back.y, p.y, 1e-12);
        }
        // The screen's corners lie on the first and last physical LED boundaries.
        const Point corner = model.ScreenToBeam({0.0, 0.0});
        const double expectX = double(frame.extraX) / model.nX();
        EXPECT_NEAR(frame.flipX ? 1.0 - corner.x : corner.x, expectX, 1e-12);
    }
}

TEST(BeamModel, FingerShadowsStraightBeamsByItsWidth) {
    const BeamModel model(codec::FrameModelNamed(kLargeFrame));
    // A 10 mm finger covers about two pitches of 4.9 mm on each row.
    const std::vector<uint16_t> words = model.BeamWords({{{0.5, 0.5}, 10.0}});
    const double pitches = 10.0 / model.mmPerLed();
    for (bool xRow : {true, false}) {
        const int blocked = CountBlocked(model, words, xRow, 0);
        EXPECT_GE(blocked, int(pitches) - 1);
        EXPECT_LE(blocked, int(pitches) + 1);
    }
    // Oblique beams through the finger are dark too.
    EXPECT_GT(CountBlocked(model, words, true, 3), 0);
    EXPECT_GT(CountBlocked(model, words, false, -3), 0);
}

TEST(BeamModel, DarkBeamsPassThroughTheFinger) {
    // Every dark beam's centre line passes within radius + half a band of the
    // finger, and every beam whose centre line passes through the finger's core is dark.
    const BeamModel model(codec::FrameModelNamed(kSmallFrame));
    const Finger finger{{0.37, 0.61}, 12.0};
    const std::vector<uint16_t> words = model.BeamWords({finger});
    const Point beam = model.ScreenToBeam(finger.screen);
    const double u = beam.x * model.nX(), v = beam.y * model.nY();
    const double r = finger.diameterMm / 2 / model.mmPerLed();
    const int half = model.frame().geometry.beamsX / 2;
    for (int k = -half; k <= half; ++k) {
        const double a = double(model.frame().geometry.gapX) * k / model.nY();
        for (int i = 0; i < model.nX(); ++i) {
            if (!model.XBeamExists(i, k)) continue;
            const bool dark = !(words[model.XWordIndex(i)] >> model.BeamBit(k) & 1);
            // Perpendicular distance from the finger to the band's centre line.
            const double distance = std::fabs(u - v * a - (i + 0.5)) / std::sqrt(1 + a * a);
            const double halfBand = 0.5 / std::sqrt(1 + a * a);
            if (dark) {
                EXPECT_LT(distance, r + halfBand) << "k " << k << " i " << i;
            }
            if (distance < r - halfBand) {
                EXPECT_TRUE(dark) << "k " << k << " i " << i;
            }
        }
    }
}

TEST(BeamModel, ThresholdDecidesHowManyBeamsAFingerDarkens) {
    // Across frames, finger sizes and receiver thresholds: a lower threshold
    // darkens every beam a higher one does, "any part" darkens every band the
    // shadow touches, and three quarters at least the bands it covers whole.
    for (const FrameModel& frame : SpannedFrames()) {
        for (double diameter : {6.0, 7.0, 10.0, 16.0, 20.0}) {
            std::vector<uint16_t> previous;
            for (double threshold : kShadeThresholds) {
                const BeamModel model(frame, threshold);
                const Finger finger{{0.41, 0.57}, diameter};
                const std::vector<uint16_t> words = model.BeamWords({finger});
                for (size_t w = 0; w < previous.size(); ++w) {
                    EXPECT_EQ(previous[w] & ~words[w], 0)  // lit under the lower threshold, so lit here
                        << frame.name << " " << diameter << " mm, threshold " << threshold;
                }
                const double shadow = diameter / model.mmPerLed();  // straight beams: in pitches
                const int dark = CountBlocked(model, words, true, 0);
                if (threshold == kAnyPart) {
                    EXPECT_GE(dark, int(std::ceil(shadow))) << frame.name << " " << diameter;
                    EXPECT_LE(dark, int(std::ceil(shadow)) + 1) << frame.name << " " << diameter;
                } else {
                    // Bands covered whole; a stylus narrower than the pitch may darken none at a strict receiver.
                    EXPECT_GE(dark, std::max(int(std::floor(shadow)) - 1, 0)) << frame.name;
                    EXPECT_LE(dark, int(std::ceil(shadow)) + 1) << frame.name;
                }
                previous = words;
            }
        }
    }
}

TEST(BeamModel, CoarseFrameHasAboutSevenAndAHalfMillimetresPerLed) {
    const BeamModel model(CoarseFrame());
    EXPECT_NEAR(model.mmPerLed(), 7.5, 0.1);
    EXPECT_EQ(SpannedFrames().size(), ModelledFrames().size() + 1);
}

}  // namespace
}  // namespace tessellor::model
