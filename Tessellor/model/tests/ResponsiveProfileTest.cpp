// Tracking profiles: the classic profile's output is that of the library
// before profiles existed, bit for bit; the responsive profile follows a
// moving finger closely on the scan time, holds a still or trembling one (also
// near the edges) and lets a slow one through, places two close fingers on a
// diagonal by their oblique beams, keeps the corner finger of an L, takes
// fingers rather than the ghosts of their crossing shadows, and a switch
// between the two keeps every touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "Tessellor/model/tests/ScreenHelpers.h"

namespace tessellor::model {
namespace {

using testing::Hold;

TrackingProfile Responsive(float scanPeriodMs = 10.0f) {
    return {TESSELLOR_PROFILE_RESPONSIVE, TESSELLOR_RESPONSIVE_MIN_CUTOFF_HZ, TESSELLOR_RESPONSIVE_BETA,
            TESSELLOR_RESPONSIVE_DERIVATIVE_CUTOFF_HZ, scanPeriodMs};
}

TrackingProfile Classic() {
    TrackingProfile p = Responsive();
    p.profile = TESSELLOR_PROFILE_CLASSIC;
    return p;
}

void Use(ModelScreen& screen, const TrackingProfile& profile) {
    ASSERT_EQ(SkyplateSetTrackingProfile(&screen.context(), &profile), 1);
}

// A finger at `mm` from the top-left corner.
Finger At(const BeamModel& model, double xMm, double yMm) { return {model.MmToScreen({xMm, yMm}), 10.0}; }

// FNV-1a over the bytes of every reported touch's position and identity.
void Fold(uint64_t& hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
}

// Drags, a pair, an L and a lift through the payload path: what the classic
// profile reported for them before tracking profiles were added.
uint64_t RecordedScenarioHash(const FrameModel& frame, bool setClassicExplicitly) {
    ModelScreen screen(frame);
    if (setClassicExplicitly) {
        const TrackingProfile classic = Classic();
        SkyplateSetTrackingProfile(&screen.context(), &classic);
    }
    const BeamModel& model = screen.model();
    uint64_t hash = 1469598103934665603ull;
    auto scan = [&](const std::vector<Finger>& fingers) {
        screen.ScanPayload(fingers);
        for (const BlobRecord& t : screen.Touches()) {
            const float x = t.x, y = t.y;
            const int32_t id = t.id;
            Fold(hash, &x, sizeof x);
            Fold(hash, &y, sizeof y);
            Fold(hash, &id, sizeof id);
        }
    };
    for (int s = 0; s < 460; ++s) scan({});
    for (int s = 0; s < 60; ++s) scan({At(model, 60.0 + 3.0 * s, 80.0), At(model, 200.0, 60.0 + 1.5 * s)});
    for (int s = 0; s < 10; ++s) scan({});
    for (int s = 0; s < 30; ++s) scan({At(model, 100.0, 100.0), At(model, 125.0, 100.0), At(model, 100.0, 125.0)});
    for (int s = 0; s < 10; ++s) scan({});
    for (int s = 0; s < 40; ++s) scan({At(model, 150.0 + 40.0 * std::cos(s * 0.2), 120.0 + 40.0 * std::sin(s * 0.2))});
    for (int s = 0; s < 10; ++s) scan({});
    return hash;
}

TEST(TrackingProfiles, ClassicOutputIsThatOfTheLibraryBeforeProfiles) {
    // Recorded with the library as it was before tracking profiles existed, on the model table's
    // figures (main at e0f1d05).
    const struct {
        const char* frame;
        uint64_t hash;
    } recorded[] = {{kSmallFrame, 4733932495618047253ull}, {kLargeFrame, 9678325530247920096ull}};
    for (const auto& r : recorded) {
        const FrameModel& frame = codec::FrameModelNamed(r.frame);
        EXPECT_EQ(RecordedScenarioHash(frame, false), r.hash) << r.frame << ": a zero-filled context";
        EXPECT_EQ(RecordedScenarioHash(frame, true), r.hash) << r.frame << ": the classic profile chosen";
    }
}

TEST(TrackingProfiles, BadChoicesAreRefusedAndChangeNothing) {
    ModelScreen screen(codec::FrameModelNamed(kSmallFrame));
    Use(screen, Responsive());
    TrackingProfile bad[6] = {Responsive(), Responsive(), Responsive(), Responsive(), Responsive(), Responsive()};
    bad[0].profile = 2;
    bad[1].minCutoffHz = 0.0f;
    bad[2].beta = -0.1f;
    bad[3].derivativeCutoffHz = NAN;
    bad[4].scanPeriodMs = -1.0f;
    bad[5].minCutoffHz = INFINITY;
    for (const TrackingProfile& p : bad) EXPECT_EQ(SkyplateSetTrackingProfile(&screen.context(), &p), 0);
    EXPECT_EQ(SkyplateSetTrackingProfile(&screen.context(), nullptr), 0);
    EXPECT_EQ(SkyplateSetTrackingProfile(nullptr, &bad[0]), 0);
    // Still responsive: a drag is not held back by the young-touch freeze.
    const BeamModel& model = screen.model();
    for (int s = 0; s < 20; ++s) screen.ScanWords({At(model, 100.0 + 2.0 * s, 100.0)});
    const auto touches = screen.Touches();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_LT(model.DistanceMm(At(model, 138.0, 100.0).screen, {touches[0].x, touches[0].y}), 7.0);
}

// A straight path: a start and a unit direction, in millimetres.
struct Path {
    const char* name;
    double startXMm, startYMm, dirX, dirY;
};
// Across the inside along x, and down the left edge 8 mm in from it, where the
// fewest oblique beams fix the centre and a still finger's detected centre
// flips between lattice positions.
constexpr Path kInside{"inside", 40.0, 90.0, 1.0, 0.0};
constexpr Path kLeftEdge{"along the left edge", 8.0, 40.0, 0.0, 1.0};

Finger AlongPath(const BeamModel& model, const Path& path, double mm) {
    return At(model, path.startXMm + mm * path.dirX, path.startYMm + mm * path.dirY);
}

// Lag behind a finger dragged along the path, averaged over the scans after it settled.
double SettledLagMm(ModelScreen& screen, const Path& path, double mmPerScan, int scans) {
    const BeamModel& model = screen.model();
    double sum = 0;
    int counted = 0;
    for (int s = 0; s < scans; ++s) {
        const Finger finger = AlongPath(model, path, mmPerScan * s);
        screen.ScanWords({finger});
        const auto touches = screen.Touches();
        EXPECT_EQ(touches.size(), 1u) << "scan " << s;
        if (touches.size() != 1 || s < scans / 2) continue;
        sum += model.DistanceMm(finger.screen, {touches[0].x, touches[0].y});
        ++counted;
    }
    return counted ? sum / counted : INFINITY;
}

TEST(TrackingProfiles, ResponsiveDragFollowsTheFingerOnTheScanTime) {
    // 300 and 1200 mm/s; at 200 scans per second the finger moves half as far per scan and the lag in
    // millimetres stays the same, since the filter runs on time, not on scans. The hold of a still
    // finger near the edges must not hold a drag back there.
    const struct {
        double mmPerScan;
        float scanPeriodMs;
        double lagLimitMm;
    } cases[] = {{3.0, 10.0f, 3.0}, {12.0, 10.0f, 6.0}, {1.5, 5.0f, 3.0}, {6.0, 5.0f, 6.0}};
    for (const FrameModel& frame : ModelledFrames()) {
        for (const Path& path : {kInside, kLeftEdge}) {
            for (const auto& c : cases) {
                ModelScreen classic(frame), responsive(frame);
                Use(responsive, Responsive(c.scanPeriodMs));
                const int scans = int(150.0 / c.mmPerScan);
                EXPECT_LT(SettledLagMm(responsive, path, c.mmPerScan, scans), c.lagLimitMm)
                    << frame.name << " " << path.name << ", " << c.mmPerScan << " mm per " << c.scanPeriodMs
                    << " ms scan";
                EXPECT_GT(SettledLagMm(classic, path, c.mmPerScan, scans), 2.0 * c.lagLimitMm)
                    << frame.name << " " << path.name << ": the classic profile's path mean lags far behind";
            }
        }
    }
}

TEST(TrackingProfiles, ResponsiveStillFingerDoesNotMove) {
    for (const FrameModel& frame : ModelledFrames()) {
        ModelScreen screen(frame);
        Use(screen, Responsive());
        const Finger finger = At(screen.model(), 123.0, 77.0);
        screen.ScanWords({finger});
        const BlobRecord first = screen.Touches().at(0);
        for (int s = 0; s < 300; ++s) {
            screen.ScanWords({finger});
            const auto touches = screen.Touches();
            ASSERT_EQ(touches.size(), 1u);
            EXPECT_EQ(+touches[0].x, +first.x) << frame.name << " scan " << s;
            EXPECT_EQ(+touches[0].y, +first.y) << frame.name << " scan " << s;
        }
    }
}

TEST(TrackingProfiles, ResponsiveTremblingFingerStaysPutNearTheEdges) {
    // A 0.3 mm tremor per axis moves the detected centre 8 mm from the left edge of the 21-inch frame
    // between lattice positions 2.5 mm apart; the reported position must not follow (at most 0.3 mm
    // rms and 0.5 mm from its mean once the touch has settled).
    for (const FrameModel& frame : ModelledFrames()) {
        ModelScreen probe(frame);
        const double w = probe.model().screenWidthMm(), h = probe.model().screenHeightMm();
        const struct {
            const char* name;
            double xMm, yMm;
        } places[] = {{"8 mm from the left edge", 8.0, h / 2},
                      {"8 mm from the bottom edge", w * 0.37, h - 8.0},
                      {"12 mm from a corner", 12.0, 12.0},
                      {"centre", w / 2, h / 2}};
        for (const auto& place : places) {
            ModelScreen screen(frame);
            Use(screen, Responsive());
            const BeamModel& model = screen.model();
            std::mt19937 random(99);
            std::normal_distribution<double> tremor(0.0, 0.3);
            std::vector<Point> reported;
            for (int s = 0; s < 300; ++s) {
                screen.ScanWords({At(model, place.xMm + tremor(random), place.yMm + tremor(random))});
                const auto touches = screen.Touches();
                ASSERT_EQ(touches.size(), 1u) << frame.name << " " << place.name << " scan " << s;
                if (s >= 20) reported.push_back(model.ScreenToMm({touches[0].x, touches[0].y}));
            }
            Point mean{0, 0};
            for (const Point& p : reported) mean.x += p.x / reported.size(), mean.y += p.y / reported.size();
            double sumSquares = 0, farthest = 0;
            for (const Point& p : reported) {
                const double d = std::hypot(p.x - mean.x, p.y - mean.y);
                sumSquares += d * d;
                farthest = std::max(farthest, d);
            }
            EXPECT_LE(std::sqrt(sumSquares / reported.size()), 0.3) << frame.name << " " << place.name;
            EXPECT_LE(farthest, 0.5) << frame.name << " " << place.name;
        }
    }
}

TEST(TrackingProfiles, ResponsiveTouchStopsWhereASlowFingerStops) {
    // 10 mm at 10 and 30 mm/s, then held: the hold of a still finger must let a slow move through and
    // not leave the touch a beam pitch behind. The limit allows the detected centre's own error near
    // the edge (about 2 mm on the 65-inch frame 8 mm in).
    for (const FrameModel& frame : ModelledFrames()) {
        for (const Path& path : {kInside, kLeftEdge}) {
            for (double mmPerScan : {0.1, 0.3}) {
                ModelScreen screen(frame);
                Use(screen, Responsive());
                const BeamModel& model = screen.model();
                const int moving = int(10.0 / mmPerScan);
                for (int s = 0; s <= moving; ++s) screen.ScanWords({AlongPath(model, path, mmPerScan * s)});
                const Finger stopped = AlongPath(model, path, mmPerScan * moving);
                Hold(screen, {stopped}, 100);
                const auto touches = screen.Touches();
                ASSERT_EQ(touches.size(), 1u);
                EXPECT_LT(model.DistanceMm(stopped.screen, {touches[0].x, touches[0].y}), 2.5)
                    << frame.name << " " << path.name << ", " << mmPerScan << " mm per scan";
            }
        }
    }
}

// The three fingers of an L with 25 mm legs, its corner at (cx, cy) mm, held 8 scans on the screen.
std::vector<Finger> HoldLHand(ModelScreen& screen, double cx, double cy, double angleDeg) {
    const BeamModel& model = screen.model();
    const double a = angleDeg * 3.14159265358979 / 180.0, dx = 25.0 * std::cos(a), dy = 25.0 * std::sin(a);
    const std::vector<Finger> fingers{At(model, cx, cy), At(model, cx + dx, cy + dy), At(model, cx - dy, cy + dx)};
    Hold(screen, fingers, 8);
    return fingers;
}

TEST(TrackingProfiles, ResponsiveKeepsEveryFingerOfAnLShapedHand) {
    // The classic two-by-two rule drops the corner finger of these (see the detection tests). Not every
    // L is in the table: where the oblique beams run too close to the axes to cut the fourth corner of
    // the two-by-two grid, that corner and the real one block the same beams and the hand stays
    // ambiguous in both profiles (the model README's L table counts those cases).
    // Turned Ls on a shallow-beam frame leave polygons that the lit beams cut less closely: their
    // centres lie up to 4 mm from the finger.
    const struct {
        const char* frame;
        double cornerXMm, cornerYMm, angle;
        double radiusMm = 3.0;
    } cases[] = {{kSmallFrame, 140.0, 80.0, 0.0},
                 {kSmallFrame, 140.0, 150.0, 0.0},
                 {kSmallFrame, 200.0, 150.0, 90.0},
                 {kSmallFrame, 200.0, 80.0, 90.0},
                 {kLargeFrame, 140.0, 80.0, 0.0},
                 {kLargeFrame, 100.0, 80.0, 180.0},
                 {kLargeFrame, 140.0, 150.0, 90.0},
                 {kLargeFrame, 200.0, 150.0, 0.0},
                 {kLargeFrame, 140.0, 110.0, 270.0},
                 // Where the greedy rule took two ghosts of the crossing shadows for fingers.
                 {kSmallFrame, 332.0, 80.4, 240.0, 4.0},
                 {kSmallFrame, 332.0, 80.4, 300.0, 4.0}};
    for (const auto& c : cases) {
        ModelScreen screen(codec::FrameModelNamed(c.frame));
        Use(screen, Responsive());
        const BeamModel& model = screen.model();
        const double cx = c.cornerXMm, cy = c.cornerYMm;
        const std::vector<Finger> fingers = HoldLHand(screen, cx, cy, c.angle);
        const auto touches = screen.Touches();
        EXPECT_EQ(touches.size(), 3u) << c.frame << " at " << cx << "," << cy << ", " << c.angle << " degrees";
        for (const Finger& f : fingers) {
            bool found = false;
            for (const BlobRecord& t : touches) found = found || model.DistanceMm(f.screen, {t.x, t.y}) < c.radiusMm;
            EXPECT_TRUE(found) << c.frame << " at " << cx << "," << cy << ", " << c.angle << " degrees: finger "
                               << f.screen.x << "," << f.screen.y;
        }
    }
}

// Every finger has a touch within `radiusMm` and nothing else is reported.
void ExpectEveryFingerAlone(const BeamModel& model, const std::vector<Finger>& fingers,
                            const std::vector<BlobRecord>& touches, double radiusMm, const std::string& what) {
    EXPECT_EQ(touches.size(), fingers.size()) << what;
    for (const Finger& f : fingers) {
        bool found = false;
        for (const BlobRecord& t : touches) found = found || model.DistanceMm(f.screen, {t.x, t.y}) < radiusMm;
        EXPECT_TRUE(found) << what << ": no touch at finger " << model.ScreenToMm(f.screen).x << ","
                           << model.ScreenToMm(f.screen).y;
    }
}

TEST(TrackingProfiles, ResponsiveTimesScansByTheirGivenArrival) {
    // A drag replayed as fast as the machine runs, timed by the clock (as the service times scans):
    // with each scan's arrival time given (10 ms apart) it is filtered as the fixed 10 ms period
    // filters it; without, the scans look a millisecond apart and the filter sees other speeds.
    const FrameModel& frame = codec::FrameModelNamed(kSmallFrame);
    ModelScreen fixed(frame), given(frame), clocked(frame);
    Use(fixed, Responsive(10.0f));
    Use(given, Responsive(0.0f));
    Use(clocked, Responsive(0.0f));
    const BeamModel& model = fixed.model();
    EXPECT_EQ(SkyplateSetScanTime(nullptr, 1), 0);
    EXPECT_EQ(SkyplateSetScanTime(&given.context(), 0), 0);
    const int64_t start = 5'000'000'000;
    for (int s = 0; s < 40; ++s) {
        const std::vector<Finger> finger{At(model, 60.0 + 3.0 * s, 90.0)};
        fixed.ScanWords(finger);
        ASSERT_EQ(SkyplateSetScanTime(&given.context(), start + int64_t(s) * 10'000'000), 1);
        given.ScanWords(finger);
        clocked.ScanWords(finger);
    }
    ASSERT_EQ(fixed.Touches().size(), 1u);
    ASSERT_EQ(given.Touches().size(), 1u);
    ASSERT_EQ(clocked.Touches().size(), 1u);
    const Point f{fixed.Touches()[0].x, fixed.Touches()[0].y}, g{given.Touches()[0].x, given.Touches()[0].y};
    const Point c{clocked.Touches()[0].x, clocked.Touches()[0].y};
    EXPECT_LT(model.DistanceMm(f, g), 0.01);
    EXPECT_GT(model.DistanceMm(f, c), 1.0);
}

TEST(TrackingProfiles, ResponsiveAddsNoTouchWhereOnlyOneReceiverThresholdTellsTheCorner) {
    // Legs along the rows (and two where the fourth corner of the grid stays a blob too): the corner
    // finger explains no beam alone by the polygons' lists, and its round finger darkens three beams
    // alone only by the half-width rule; receivers that darken a beam at any shaded part put the
    // leg fingers' shadows over them. Nothing in the beams is certain, so no corner is added from
    // them: the leg fingers are reported and nothing else.
    const struct {
        const char* frame;
        double cornerXMm, cornerYMm, angle;
    } cases[] = {{kLargeFrame, 778.6, 477.8, 0.0},
                 {kLargeFrame, 778.6, 477.8, 90.0},
                 {kLargeFrame, 990.9, 238.9, 0.0},
                 {kLargeFrame, 990.9, 238.9, 90.0},
                 {kSmallFrame, 260.8, 160.8, 270.0}};
    for (const auto& c : cases) {
        ModelScreen screen(codec::FrameModelNamed(c.frame));
        Use(screen, Responsive());
        const BeamModel& model = screen.model();
        const double cx = c.cornerXMm, cy = c.cornerYMm;
        const std::vector<Finger> fingers = HoldLHand(screen, cx, cy, c.angle);
        for (const BlobRecord& t : screen.Touches()) {
            double nearest = 1e9;
            for (const Finger& f : fingers) nearest = std::min(nearest, model.DistanceMm(f.screen, {t.x, t.y}));
            EXPECT_LT(nearest, 5.0) << c.frame << " at " << cx << "," << cy << ", " << c.angle << " degrees";
        }
        EXPECT_GE(screen.Touches().size(), 2u) << c.frame << " at " << cx << "," << cy;
    }
}

TEST(TrackingProfiles, ResponsiveAddsNoCornerToTwoFingersOfAnL) {
    // The two ends of an L without its corner finger: the corner and the fourth corner are the ghosts
    // of their crossing shadows, which the corner rules must leave out.
    for (const FrameModel& frame : ModelledFrames()) {
        for (const Point corner : {Point{0.3, 0.35}, Point{0.55, 0.6}, Point{0.7, 0.3}}) {
            for (int step = 0; step < 12; ++step) {
                ModelScreen screen(frame);
                Use(screen, Responsive());
                const BeamModel& model = screen.model();
                const Point c = model.ScreenToMm(corner);
                const double a = 30.0 * step * 3.14159265358979 / 180.0;
                const double dx = 25.0 * std::cos(a), dy = 25.0 * std::sin(a);
                const std::vector<Finger> fingers{At(model, c.x + dx, c.y + dy), At(model, c.x - dy, c.y + dx)};
                Hold(screen, fingers, 8);
                ExpectEveryFingerAlone(model, fingers, screen.Touches(), 5.0,
                                       frame.name + " at " + std::to_string(corner.x) + "," + std::to_string(corner.y) +
                                           ", " + std::to_string(30 * step) + " degrees");
            }
        }
    }
}

TEST(TrackingProfiles, ResponsiveTakesTheFingersNotTheGhostsOfTheirCrossing) {
    // Ten fingers on the 21-inch frame; two of them (312.8,125.6 and 352.2,109.8) and the two ghosts of
    // their crossing shadows lie on oblique beams so shallow that a ghost's polygon spans more blocked
    // beams than either finger's. The classic greedy rule takes it first, then the second ghost.
    const double tenFingers[][2] = {{312.8, 125.6}, {61.4, 31.2},   {33.2, 191.5}, {99.7, 220.0}, {181.1, 193.1},
                                    {78.3, 174.7},  {326.9, 230.8}, {48.0, 235.3}, {128.8, 90.9}, {352.2, 109.8}};
    ModelScreen classic(codec::FrameModelNamed(kSmallFrame)), responsive(codec::FrameModelNamed(kSmallFrame));
    Use(responsive, Responsive());
    const BeamModel& model = responsive.model();
    std::vector<Finger> fingers;
    for (const auto& f : tenFingers) fingers.push_back(At(model, f[0], f[1]));
    Hold(classic, fingers, 8);
    Hold(responsive, fingers, 8);
    EXPECT_EQ(classic.Touches().size(), 11u) << "the fixture no longer shows the classic rule's ghosts";
    ExpectEveryFingerAlone(model, fingers, responsive.Touches(), 3.0, "responsive");
}

TEST(TrackingProfiles, ResponsiveTellsAFingerFromAGhostThatBlocksTheSameBeams) {
    // Ten fingers on the 21-inch frame: every blocked beam through the finger at 179.4,110 also passes
    // through another blob, as does every beam through a ghost 40 mm to its left at the crossing of two
    // fingers' columns. Both explain the same open beams; a round finger at the ghost would darken
    // oblique beams that are lit, and leave dark ones that the finger darkens unexplained.
    const double tenFingers[][2] = {{34.2, 30.5},   {421.7, 41.5},  {179.4, 110.0}, {96.7, 170.2}, {236.3, 116.9},
                                    {346.9, 128.9}, {139.5, 143.3}, {180.1, 63.4},  {139.1, 71.1}, {369.8, 196.2}};
    ModelScreen screen(codec::FrameModelNamed(kSmallFrame));
    Use(screen, Responsive());
    const BeamModel& model = screen.model();
    std::vector<Finger> fingers;
    for (const auto& f : tenFingers) fingers.push_back(At(model, f[0], f[1]));
    Hold(screen, fingers, 8);
    ExpectEveryFingerAlone(model, fingers, screen.Touches(), 5.0, "responsive");
}

TEST(TrackingProfiles, ResponsiveResolvesTwoFingersAt18MillimetreCentres) {
    // On a diagonal the two shadows merge into one straight-beam run on each axis; the classic limits
    // drop the two blobs the oblique beams cut that candidate into.
    const struct {
        const char* frame;
        double angle;
    } cases[] = {{kSmallFrame, 0.0}, {kSmallFrame, 45.0}, {kSmallFrame, 90.0}, {kSmallFrame, 135.0},
                 {kLargeFrame, 0.0}, {kLargeFrame, 45.0}, {kLargeFrame, 90.0}, {kLargeFrame, 135.0}};
    for (const auto& c : cases) {
        ModelScreen screen(codec::FrameModelNamed(c.frame));
        Use(screen, Responsive());
        const BeamModel& model = screen.model();
        const double a = c.angle * 3.14159265358979 / 180.0, dx = 9.0 * std::cos(a), dy = 9.0 * std::sin(a);
        const std::vector<Finger> fingers{At(model, 160.0 - dx, 120.0 - dy), At(model, 160.0 + dx, 120.0 + dy)};
        Hold(screen, fingers, 10);
        const auto touches = screen.Touches();
        ASSERT_EQ(touches.size(), 2u) << c.frame << " at " << c.angle << " degrees";
        for (const Finger& f : fingers) {
            bool found = false;
            for (const BlobRecord& t : touches) found = found || model.DistanceMm(f.screen, {t.x, t.y}) < 6.0;
            EXPECT_TRUE(found) << c.frame << " at " << c.angle << " degrees";
        }
    }
}

TEST(TrackingProfiles, ResponsivePlacesCloseDiagonalFingersByTheirObliqueBeams) {
    // Here the two pieces of the one candidate each keep the empty corner beside the other finger, so
    // their middles lie about 5 mm from the fingers; the oblique beams tell which end holds a finger.
    // (On the 65-inch frame at 15 and 16 mm they tell it only by the half-width rule: beams that
    // depend on the receiver's threshold decide nothing, and the pieces stay at their middles.)
    const struct {
        const char* frame;
        double separationMm;
    } cases[] = {{kSmallFrame, 15.0}};
    for (const auto& c : cases) {
        ModelScreen screen(codec::FrameModelNamed(c.frame));
        Use(screen, Responsive());
        const BeamModel& model = screen.model();
        const Point centre = model.ScreenToMm({0.6, 0.55});
        const double d = c.separationMm / 2.0 / std::sqrt(2.0);
        const std::vector<Finger> fingers{At(model, centre.x - d, centre.y - d), At(model, centre.x + d, centre.y + d)};
        Hold(screen, fingers, 10);
        ExpectEveryFingerAlone(model, fingers, screen.Touches(), 3.0,
                               std::string(c.frame) + " at " + std::to_string(c.separationMm) + " mm");
    }
}

TEST(TrackingProfiles, ResponsiveKeepsOneLargeContactOneTouch) {
    // What the close-finger rule must not do: split a thumb or a knuckle into two touches.
    for (const FrameModel& frame : ModelledFrames()) {
        for (double diameter : {14.0, 18.0, 22.0, 28.0}) {
            for (int place = 0; place < 12; ++place) {
                ModelScreen screen(frame);
                Use(screen, Responsive());
                const Finger contact{At(screen.model(), 90.0 + 7.3 * place, 70.0 + 4.1 * place).screen, diameter};
                for (int s = 0; s < 8; ++s) {
                    screen.ScanWords({contact});
                    EXPECT_LE(screen.Touches().size(), 1u)
                        << frame.name << ", " << diameter << " mm at place " << place << ", scan " << s;
                }
            }
        }
    }
}

TEST(TrackingProfiles, SwitchMidStreamKeepsEveryTouchAndIdentity) {
    ModelScreen screen(codec::FrameModelNamed(kLargeFrame));
    const BeamModel& model = screen.model();
    std::set<int> ids;
    for (int s = 0; s < 90; ++s) {
        if (s == 30) Use(screen, Responsive());
        if (s == 60) Use(screen, Classic());
        screen.ScanWords(
            {At(model, 100.0 + 2.0 * s, 100.0), At(model, 300.0, 100.0 + 2.0 * s), At(model, 500.0 - 2.0 * s, 300.0)});
        const auto touches = screen.Touches();
        if (s < 5) continue;  // three new touches wait for the minimum age
        ASSERT_EQ(touches.size(), 3u) << "scan " << s;
        std::set<int> now;
        for (const BlobRecord& t : touches) now.insert(+t.id);
        if (ids.empty()) ids = now;
        EXPECT_EQ(now, ids) << "scan " << s;
    }
}

}  // namespace
}  // namespace tessellor::model
