/*
 * Builds the harness's scenario list for one frame model. Each builder lays out fingers in
 * millimetres, converts them to screen points through the model, and records one finger list per
 * scan, followed by empty scans. AppendHold and AppendEmpty provide the shared tail: a held layout
 * is repeated for the requested number of scans, then kGapScans empty scans follow. The builders
 * in the anonymous namespace each return one table's family of cases, and BuildScenarios joins
 * them in a fixed order. Random layouts come from fixed-seed generators, so every run produces the
 * same scenarios.
 */
#include "Tessellor/model/harness/Scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace tessellor::model::harness {
namespace {

// Finger diameter for the grid, random, drag, circle, still and drag-then-hold cases; pairs and
// L-hands take theirs from the caller, and CornerHold uses 8 mm.
constexpr double kFingerMm = 10.0;
// Scans a held case lasts before its gap.
constexpr int kHoldScans = 30;
constexpr int kGapScans = 12;  // empty scans between cases, so lost touches have gone
constexpr double kPi = 3.14159265358979323846;

// Builders compute positions in millimetres; this turns them into the screen coordinates a Finger
// stores.
Point AtMm(const BeamModel& model, double xMm, double yMm) { return model.MmToScreen({xMm, yMm}); }

void AppendEmpty(Scenario& s, int scans) { s.scans.insert(s.scans.end(), scans, ScanFingers{}); }

// Every held case ends with the gap, so the next case starts with kGapScans scans of nothing on
// the screen.
void AppendHold(Scenario& s, const ScanFingers& fingers, int scans) {
    s.scans.insert(s.scans.end(), scans, fingers);
    AppendEmpty(s, kGapScans);
}

// Single touches on a grid that includes lines 6 mm from every edge.
std::vector<Scenario> SingleGrid(const BeamModel& model) {
    const double w = model.screenWidthMm(), h = model.screenHeightMm();
    std::vector<Scenario> out;
    const int columns = 12, rows = 8;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // c = 0 gives x = 6 and c = 11 gives x = w - 6, so the outer columns lie 6 mm from the
            // side edges; with w = 300 the columns are 288 / 11 ≈ 26.2 mm apart. Rows work the
            // same way over 8 lines.
            const double x = 6.0 + (w - 12.0) * c / (columns - 1);
            const double y = 6.0 + (h - 12.0) * r / (rows - 1);
            // Aggregate initialisation leaves graceScans at 5 and matchGateMm at 15; the loops
            // yield 12 x 8 = 96 scenarios.
            Scenario s{"single touch grid", "grid", {}};
            AppendHold(s, {{0, {AtMm(model, x, y), kFingerMm}}}, kHoldScans);
            out.push_back(std::move(s));
        }
    }
    return out;
}

std::vector<Scenario> TwoFingerSeparations(const BeamModel& model) {
    std::vector<Scenario> out;
    // Screen coordinates, converted to millimetres inside TwoFingerHold.
    const Point centres[] = {{0.35, 0.4}, {0.6, 0.55}};
    // 11 separations x 4 angles x 2 centres = 88 held pairs.
    for (double separation : {5.0, 8.0, 10.0, 14.0, 15.0, 16.0, 18.0, 20.0, 30.0, 50.0, 100.0})
        for (double angle : {0.0, 45.0, 90.0, 135.0})
            for (const Point c : centres) out.push_back(TwoFingerHold(model, c, separation, angle, kHoldScans));
    return out;
}

// Fingers at random places at least `spacingMm` apart, away from the edges.
ScanFingers RandomFingers(const BeamModel& model, int count, double spacingMm, std::mt19937& random) {
    const double w = model.screenWidthMm(), h = model.screenHeightMm();
    std::uniform_real_distribution<double> x(20.0, w - 20.0), y(20.0, h - 20.0);
    ScanFingers fingers;
    // Rejection sampling: draws candidates until `count` have been accepted.
    while (int(fingers.size()) < count) {
        const Point candidate = AtMm(model, x(random), y(random));
        bool clear = true;
        // A candidate is kept only if it is at least spacingMm from every finger already kept;
        // with spacing 0 every candidate passes.
        for (const TruthFinger& f : fingers) clear = clear && model.DistanceMm(f.finger.screen, candidate) >= spacingMm;
        // Truth ids run 0..count-1 in order of acceptance.
        if (clear) fingers.push_back({int(fingers.size()), {candidate, kFingerMm}});
    }
    return fingers;
}

std::vector<Scenario> ManyFingers(const BeamModel& model) {
    std::vector<Scenario> out;
    // One fixed-seed generator is shared by all trials, so trials differ from each other but
    // repeat from run to run.
    std::mt19937 random(2024);
    // 2 counts x 20 trials = 40 scenarios, with fingers 40 mm apart.
    for (int count : {5, 10}) {
        for (int trial = 0; trial < 20; ++trial) {
            Scenario s{std::to_string(count) + " touches", "random", {}};
            AppendHold(s, RandomFingers(model, count, 40.0, random), kHoldScans);
            out.push_back(std::move(s));
        }
    }
    return out;
}

// A finger dragged 150 mm from startMm along the unit vector direction at
// speedMmPerScan, then lifted.
Scenario StraightDrag(const BeamModel& model, const char* groupFormat, const char* kind, Point startMm, Point direction,
                      double speedMmPerScan) {
    char group[64];
    std::snprintf(group, sizeof group, groupFormat, speedMmPerScan);
    Scenario s{group, kind, {}};
    // Rounds up, so the last position can pass 150 mm: at 12 mm/scan, steps = 13 and the final
    // scan is 156 mm out; at 25 mm/scan, 6 steps reach exactly 150.
    const int steps = int(std::ceil(150.0 / speedMmPerScan));
    for (int i = 0; i <= steps; ++i) {
        const double d = speedMmPerScan * i;
        s.scans.push_back({{0, {AtMm(model, startMm.x + d * direction.x, startMm.y + d * direction.y), kFingerMm}}});
    }
    AppendEmpty(s, kGapScans);
    // Wide gate so that a smoothed touch trailing a moving finger still matches it.
    s.matchGateMm = 60.0;
    return s;
}

// A finger dragged 150 mm along a line at the given speed, then lifted.
std::vector<Scenario> Drags(const BeamModel& model) {
    std::vector<Scenario> out;
    // Start at 30% of the screen's width and height, in millimetres.
    const Point startMm = model.ScreenToMm(AtMm(model, model.screenWidthMm() * 0.3, model.screenHeightMm() * 0.3));
    // 5 speeds x 4 angles = 20 drags.
    for (double speed : {1.0, 3.0, 6.0, 12.0, 25.0}) {
        for (double angle : {0.0, 30.0, 90.0, 150.0}) {
            const double a = angle * kPi / 180.0;
            out.push_back(StraightDrag(model, "drag %g mm/scan", "drag", startMm, {std::cos(a), std::sin(a)}, speed));
        }
    }
    return out;
}

// A finger dragged 150 mm along the left edge (downwards) and along the
// bottom edge (to the right), 8 mm in from it, where the fewest oblique beams
// fix its position: a steadier still finger there must not cost drag lag.
std::vector<Scenario> EdgeDrags(const BeamModel& model) {
    std::vector<Scenario> out;
    const double h = model.screenHeightMm(), w = model.screenWidthMm();
    const struct {
        Point startMm, direction;
    } paths[] = {{{8.0, h * 0.2}, {0.0, 1.0}}, {{w * 0.2, h - 8.0}, {1.0, 0.0}}};
    // 3 speeds x 2 edges = 6 scenarios.
    for (double speed : {1.0, 3.0, 12.0})
        for (const auto& path : paths)
            out.push_back(
                StraightDrag(model, "edge drag %g mm/scan", "edge drag", path.startMm, path.direction, speed));
    return out;
}

// A finger tracing a circle of 40 mm radius twice at the given speed (100
// scans per second), scored against the true path: the error is the lag.
std::vector<Scenario> Circles(const BeamModel& model) {
    std::vector<Scenario> out;
    constexpr double kRadiusMm = 40.0, kScansPerSecond = 100.0;
    const Point centres[] = {{0.4, 0.45}, {0.65, 0.6}};
    for (double speed : {100.0, 200.0, 400.0, 600.0}) {
        for (const Point c : centres) {
            char group[64];
            std::snprintf(group, sizeof group, "circle %g mm/s", speed);
            Scenario s{group, "circle", {}};
            const Point centreMm = model.ScreenToMm(c);
            // At 200 mm/s: 2 mm per scan, over a 40 mm radius, is 0.05 rad per scan.
            const double step = speed / kScansPerSecond / kRadiusMm;  // radians per scan
            // Two full turns: 4π / 0.05 → 252 steps, so 253 scans including the start.
            const int scans = int(std::ceil(2.0 * 2.0 * kPi / step));
            for (int i = 0; i <= scans; ++i) {
                const double a = step * i;
                s.scans.push_back(
                    {{0,
                      {AtMm(model, centreMm.x + kRadiusMm * std::cos(a), centreMm.y + kRadiusMm * std::sin(a)),
                       kFingerMm}}});
            }
            AppendEmpty(s, kGapScans);
            // Same wide gate as drags, because the circle's error is scored as lag.
            s.matchGateMm = 60.0;
            out.push_back(std::move(s));
        }
    }
    return out;
}

// L-shaped hands at several places and rotations.
std::vector<Scenario> LShapes(const BeamModel& model) {
    std::vector<Scenario> out;
    // 3 corners x 6 angles = 18 hands with 25 mm legs.
    for (const Point corner : {Point{0.3, 0.35}, Point{0.55, 0.6}, Point{0.7, 0.3}})
        for (double angle : {0.0, 90.0, 180.0, 270.0, 30.0, 120.0})
            out.push_back(LShapedHand(model, corner, 25.0, angle, kHoldScans));
    return out;
}

// Quick taps: three scans down, then up.
std::vector<Scenario> Taps(const BeamModel& model) {
    std::vector<Scenario> out;
    std::mt19937 random(7);
    for (int tap = 0; tap < 40; ++tap) {
        Scenario s{"taps (3 scans)", "tap", {}};
        // Spacing 0 accepts the first candidate, giving one random finger away from the edges.
        AppendHold(s, RandomFingers(model, 1, 0.0, random), 3);
        // The default 5-scan grace is longer than the tap, so fingers count as missed after one
        // scan.
        s.graceScans = 1;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

Scenario TwoFingerHold(const BeamModel& model, Point centre, double separationMm, double angleDeg, int scans,
                       double diameterMm) {
    const Point c = model.ScreenToMm(centre);
    const double a = angleDeg * kPi / 180.0;
    // Each finger lies half the separation from the centre, in opposite directions, so they are
    // separationMm apart; e.g. 10 mm at 90° gives dx ≈ 0 and dy = 5.
    const double dx = separationMm / 2.0 * std::cos(a), dy = separationMm / 2.0 * std::sin(a);
    Scenario s{"two touches", "pair", {}};
    AppendHold(s,
               {{0, {AtMm(model, c.x - dx, c.y - dy), diameterMm}}, {1, {AtMm(model, c.x + dx, c.y + dy), diameterMm}}},
               scans);
    return s;
}

Scenario LShapedHand(const BeamModel& model, Point corner, double legMm, double angleDeg, int scans,
                     double diameterMm) {
    const Point c = model.ScreenToMm(corner);
    const double a = angleDeg * kPi / 180.0;
    // leg2 is leg1 turned a quarter turn: (x, y) → (-y, x).
    const Point leg1{legMm * std::cos(a), legMm * std::sin(a)};
    const Point leg2{-leg1.y, leg1.x};
    Scenario s{"L-shaped hand", "L", {}};
    AppendHold(s,
               {{0, {corner, diameterMm}},
                {1, {AtMm(model, c.x + leg1.x, c.y + leg1.y), diameterMm}},
                {2, {AtMm(model, c.x + leg2.x, c.y + leg2.y), diameterMm}}},
               scans);
    return s;
}

Scenario StillFinger(const BeamModel& model, Point at, double tremorMm, int scans, unsigned seed) {
    std::mt19937 random(seed);
    // Independent normal offsets per axis, redrawn every scan; the seed makes the sequence
    // repeatable.
    std::normal_distribution<double> tremor(0.0, tremorMm);
    const Point centre = model.ScreenToMm(at);
    Scenario s{"still finger", "still", {}};
    for (int i = 0; i < scans; ++i)
        s.scans.push_back({{0, {AtMm(model, centre.x + tremor(random), centre.y + tremor(random)), kFingerMm}}});
    AppendEmpty(s, kGapScans);
    return s;
}

Scenario DragThenHold(const BeamModel& model, Point startMm, double angleDeg, double speedMm, double lengthMm,
                      int holdScans) {
    Scenario s{"drag then hold", "drag then hold", {}};
    const double a = angleDeg * kPi / 180.0;
    // Rounded up, so the drag can end past lengthMm: 20 mm at 6 mm/scan gives 4 steps, ending 24
    // mm out.
    const int steps = int(std::ceil(lengthMm / speedMm));
    for (int i = 0; i <= steps + holdScans; ++i) {
        // Clamping at `steps` keeps the finger at its last drag position for the final holdScans
        // scans.
        const double d = speedMm * std::min(i, steps);
        s.scans.push_back({{0, {AtMm(model, startMm.x + d * std::cos(a), startMm.y + d * std::sin(a)), kFingerMm}}});
    }
    AppendEmpty(s, kGapScans);
    return s;
}

Scenario CornerHold(const BeamModel& model, int scans) {
    Scenario s{"corner hold", "corner", {}};
    // 3 mm in from the right and bottom edges, with a smaller 8 mm finger.
    AppendHold(s, {{0, {AtMm(model, model.screenWidthMm() - 3.0, model.screenHeightMm() - 3.0), 8.0}}}, scans);
    return s;
}

std::vector<Scenario> BuildScenarios(const BeamModel& model) {
    std::vector<Scenario> all;
    // Order: grid (96), pairs (88), random (40), drags (20), edge drags (6), circles (8), L-hands
    // (18), taps (40); 316 scenarios in all.
    for (auto part : {SingleGrid(model), TwoFingerSeparations(model), ManyFingers(model), Drags(model),
                      EdgeDrags(model), Circles(model), LShapes(model), Taps(model)})
        all.insert(all.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    return all;
}

}  // namespace tessellor::model::harness
