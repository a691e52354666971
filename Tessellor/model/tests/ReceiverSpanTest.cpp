// The responsive profile on frames and receivers we did not tune on: every
// frame the harness spans, receivers that call a beam dark from any shaded
// part of it to three quarters of its width, fingers from a stylus to a thumb.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Tessellor/model/tests/ScreenHelpers.h"

namespace tessellor::model {
namespace {

using testing::Hold;

constexpr double kPi = 3.14159265358979323846;

void UseResponsive(ModelScreen& screen) {
    const TrackingProfile responsive{TESSELLOR_PROFILE_RESPONSIVE, TESSELLOR_RESPONSIVE_MIN_CUTOFF_HZ,
                                     TESSELLOR_RESPONSIVE_BETA, TESSELLOR_RESPONSIVE_DERIVATIVE_CUTOFF_HZ, 10.0f};
    ASSERT_EQ(SkyplateSetTrackingProfile(&screen.context(), &responsive), 1);
}

Finger AtMm(const BeamModel& model, double xMm, double yMm, double diameterMm) {
    return {model.MmToScreen({xMm, yMm}), diameterMm};
}

std::string Where(const FrameModel& frame, double threshold, double diameter) {
    return frame.name + ", threshold " + std::to_string(threshold) + ", " + std::to_string(diameter) + " mm";
}

// Two fingers on a slant, far enough apart that lit beams pass between them:
// the empty corners of the grid their straight beams form must not become a
// third touch, whichever way the receivers call the beams near them.
TEST(ReceiverSpan, SlantPairGivesNoThirdTouch) {
    for (const FrameModel& frame : SpannedFrames()) {
        for (double threshold : {kAnyPart, 0.25, 0.5}) {
            for (double diameter : {7.0, 10.0}) {
                // A finger narrower than the coarse frame's 7.5 mm pitch darkens too few beams for
                // detection (lost or misplaced; the model README's span tables list it).
                if (frame.name == CoarseFrame().name && diameter < 7.5) continue;
                for (double separation : {34.0, 48.0, 62.0}) {
                    for (double angle : {25.0, 40.0, 55.0, 130.0}) {
                        ModelScreen screen(frame, threshold);
                        UseResponsive(screen);
                        const BeamModel& model = screen.model();
                        const Point c = model.ScreenToMm({0.35, 0.4});
                        const double dx = separation / 2 * std::cos(angle * kPi / 180),
                                     dy = separation / 2 * std::sin(angle * kPi / 180);
                        const std::vector<Finger> fingers{AtMm(model, c.x - dx, c.y - dy, diameter),
                                                          AtMm(model, c.x + dx, c.y + dy, diameter)};
                        Hold(screen, fingers, 10);
                        const auto touches = screen.Touches();
                        const std::string what = Where(frame, threshold, diameter) + ", " +
                                                 std::to_string(separation) + " mm at " + std::to_string(angle);
                        // No phantom anywhere. Both fingers on our own frames; on the coarse one
                        // at any-part receivers one pair of 34 mm comes out as one touch (listed
                        // in the model README, a lost touch, not a phantom).
                        EXPECT_LE(touches.size(), 2u) << what;
                        if (frame.name != CoarseFrame().name) {
                            EXPECT_EQ(touches.size(), 2u) << what;
                        }
                        for (const BlobRecord& t : touches) {
                            const double nearest = std::min(model.DistanceMm(fingers[0].screen, {t.x, t.y}),
                                                            model.DistanceMm(fingers[1].screen, {t.x, t.y}));
                            EXPECT_LT(nearest, std::max(6.0, model.mmPerLed())) << what;
                        }
                    }
                }
            }
        }
    }
}

// Where the touch of a finger held, nudged and held again ends: where a touch
// put down there is reported. A nudge under one pitch must not be swallowed
// by the hold of still touches.
TEST(ReceiverSpan, NudgedTouchEndsWhereAFreshTouchThereIsReported) {
    for (const FrameModel& frame : SpannedFrames()) {
        for (double threshold : {kAnyPart, 0.5}) {
            for (double step : {3.0, 9.0}) {
                for (double angle : {0.0, 90.0, 225.0}) {
                    ModelScreen nudged(frame, threshold), fresh(frame, threshold);
                    UseResponsive(nudged);
                    UseResponsive(fresh);
                    const BeamModel& model = nudged.model();
                    const Point c = model.ScreenToMm({0.4, 0.45});
                    const Finger before = AtMm(model, c.x, c.y, 10.0);
                    const Finger after = AtMm(model, c.x + step * std::cos(angle * kPi / 180),
                                              c.y + step * std::sin(angle * kPi / 180), 10.0);
                    Hold(nudged, {before}, 30);
                    Hold(nudged, {after}, 30);
                    Hold(fresh, {after}, 30);
                    const std::string what = Where(frame, threshold, 10.0) + ", " + std::to_string(step) +
                                             " mm at " + std::to_string(angle);
                    ASSERT_EQ(nudged.Touches().size(), 1u) << what;
                    ASSERT_EQ(fresh.Touches().size(), 1u) << what;
                    const BlobRecord n = nudged.Touches()[0], f = fresh.Touches()[0];
                    EXPECT_LT(model.DistanceMm({n.x, n.y}, {f.x, f.y}), 0.5) << what;
                }
            }
        }
    }
}

// Two fingers on a diagonal whose shadows make one straight-beam run per axis:
// the classic profile took the two blobs cut from that run for noise and
// reported nothing. A touch the beams show is never dropped: the run's
// candidate stays one touch (classic) or the two fingers (responsive).
TEST(ReceiverSpan, OneRunPerAxisIsNeverDroppedWhole) {
    for (const FrameModel& frame : SpannedFrames()) {
        for (double threshold : {kAnyPart, 0.5}) {
            for (int32_t profile : {TESSELLOR_PROFILE_CLASSIC, TESSELLOR_PROFILE_RESPONSIVE}) {
                for (double angle : {45.0, 135.0}) {
                    for (const Point place : {Point{0.3, 0.35}, Point{0.5, 0.5}, Point{0.65, 0.6}}) {
                        ModelScreen screen(frame, threshold);
                        if (profile == TESSELLOR_PROFILE_RESPONSIVE) UseResponsive(screen);
                        const BeamModel& model = screen.model();
                        const Point c = model.ScreenToMm(place);
                        const double d = 13.0 / std::sqrt(2.0), s = angle == 45.0 ? 1.0 : -1.0;
                        Hold(screen, {AtMm(model, c.x - d, c.y - s * d, 10.0), AtMm(model, c.x + d, c.y + s * d, 10.0)},
                             10);
                        EXPECT_FALSE(screen.Touches().empty())
                            << Where(frame, threshold, 10.0) << ", profile " << profile << ", " << angle << " at "
                            << place.x << "," << place.y;
                    }
                }
            }
        }
    }
}

// Identity switches of two fingers passing each other `gap` mm apart, 2 mm
// per scan in opposite directions (a switch: the touch within 10 mm of a
// finger carries another identity than the last one there).
int CrossingSwitches(const FrameModel& frame, double threshold, double diameter, double gap, Point place,
                     double angle) {
    ModelScreen screen(frame, threshold);
    UseResponsive(screen);
    const BeamModel& model = screen.model();
    const Point c = model.ScreenToMm(place);
    const Point along{std::cos(angle * kPi / 180), std::sin(angle * kPi / 180)};
    const Point across{-along.y * gap / 2, along.x * gap / 2};
    int ids[2] = {-1, -1}, switches = 0;
    for (int i = 0; i <= 40; ++i) {
        const double d = -40.0 + 2.0 * i;
        const Finger fingers[2] = {
            AtMm(model, c.x + d * along.x + across.x, c.y + d * along.y + across.y, diameter),
            AtMm(model, c.x - d * along.x - across.x, c.y - d * along.y - across.y, diameter)};
        screen.ScanWords({fingers[0], fingers[1]});
        for (int f = 0; f < 2; ++f) {
            for (const BlobRecord& t : screen.Touches()) {
                if (model.DistanceMm(fingers[f].screen, {t.x, t.y}) > 10.0) continue;
                switches += ids[f] >= 0 && ids[f] != t.id;
                ids[f] = t.id;
            }
        }
    }
    return switches;
}

// Two fingers crossing: their shadows run together into one blob for a few
// scans where they are wide or the receivers lax. Neither may take the
// other's identity.
TEST(ReceiverSpan, CrossingFingersKeepTheirIdentities) {
    for (const FrameModel& frame : SpannedFrames()) {
        const bool coarse = frame.name == CoarseFrame().name;
        for (double threshold : {kAnyPart, 0.25, 0.5, 0.75}) {
            for (double diameter : {6.0, 10.0, 16.0}) {
                // Not met, in the model README's span tables: where detection loses a finger narrower
                // than the pitch, and 16-20 mm contacts at receivers that darken a beam from under half
                // of it (and 20 mm ones at any): their shadows run together on one axis long before they
                // meet, so their centres carry nothing across it to tell the two apart.
                if ((diameter < 7.0 && threshold > 0.5) || (coarse && diameter < 7.5 && threshold >= 0.5) ||
                    (coarse && threshold > 0.5) || (diameter > 15.0 && threshold < 0.5))
                    continue;
                for (double gap : {20.0, 25.0})
                    for (const Point place : {Point{0.35, 0.4}, Point{0.6, 0.55}})
                        for (double angle : {0.0, 60.0, 120.0})
                            EXPECT_EQ(CrossingSwitches(frame, threshold, diameter, gap, place, angle), 0)
                                << Where(frame, threshold, diameter) << ", " << gap << " mm apart at " << angle
                                << " degrees at " << place.x << "," << place.y;
            }
        }
    }
}

// Background learning samples every third scan of its first seconds whatever
// they hold; what it learns must never hide a touch, in either profile.
TEST(Learning, NeverEatsATouch) {
    const FrameModel& frame = codec::FrameModelNamed(kSmallFrame);
    const struct {
        const char* name;
        int landsAtScan;  // of the warm-up (learning samples scans 102 to 450)
        bool moves;       // 1 mm per scan from landing, else held where it landed
    } cases[] = {{"drag from 0.8 s", 160, true}, {"still from 1.5 s", 300, false}, {"drag from arming", 0, true}};
    for (const auto& c : cases) {
        for (int32_t profile : {TESSELLOR_PROFILE_CLASSIC, TESSELLOR_PROFILE_RESPONSIVE}) {
            ModelScreen screen(frame);
            if (profile == TESSELLOR_PROFILE_RESPONSIVE) UseResponsive(screen);
            const BeamModel& model = screen.model();
            const auto fingerAt = [&](int scan) {
                const double travel = c.moves ? std::max(0, scan - c.landsAtScan) * 0.3 : 0.0;
                return AtMm(model, 60.0 + std::fmod(travel, 200.0), 90.0, 10.0);
            };
            int missed = 0;
            for (int scan = 0; scan < 700; ++scan) {
                const bool down = scan >= c.landsAtScan;
                screen.ScanPayload(down ? std::vector<Finger>{fingerAt(scan)} : std::vector<Finger>{});
                if (down && scan >= c.landsAtScan + 5) missed += screen.Touches().empty();
            }
            EXPECT_EQ(missed, 0) << c.name << ", profile " << profile;
        }
    }
}

TEST(Learning, TouchHeldThroughArmingIsReportedOnceItLiftsAndLands) {
    const FrameModel& frame = codec::FrameModelNamed(kLargeFrame);
    ModelScreen screen(frame);
    const Finger finger = AtMm(screen.model(), 200.0, 150.0, 10.0);
    for (int scan = 0; scan < 500; ++scan) screen.ScanPayload({finger});  // learned while it stays (by design)
    for (int scan = 0; scan < 6; ++scan) screen.ScanPayload({});
    for (int scan = 0; scan < 3; ++scan) screen.ScanPayload({finger});
    EXPECT_EQ(screen.Touches().size(), 1u);
}

}  // namespace
}  // namespace tessellor::model
