// The harness's tables across frames we did not tune on: every frame model,
// every receiver darkening threshold and every finger size, the cases that
// break when shadows are wider or narrower than the library's own rule
// predicts (pairs on a slant, nudges under a pitch, L-shaped hands, fingers
// crossing, tilted and diagonal pairs), in both tracking profiles.
#include "Tessellor/model/harness/SpanTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "Tessellor/model/harness/Metrics.h"
#include "Tessellor/model/harness/Profiles.h"

namespace tessellor::model::harness {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Scans each held case lasts, and empty scans after it, matching the values used in Scenarios.cpp.
constexpr int kHold = 30;
constexpr int kGap = 12;

// One table row: the numbers for one frame, threshold, finger size and profile, filled in by
// Measure.
struct Figures {
    int slantCases = 0, slantWithPhantom = 0, phantoms = 0;  // phantoms: extra touch-scans, every scenario
    int lost = 0, fingerScans = 0;                           // finger-scans without a touch, every scenario
    double nudge3Mean = 0, nudge3Max = 0, nudge9Mean = 0, nudge9Max = 0;
    double lag3 = 0, lag12 = 0;
    double stillRms = 0;
    // L-hands the corner test admits, and how many of those were reported whole.
    int lEligible = 0, lWholeOfEligible = 0;
    // crossings counts cases from both gap sizes together; see PrintRow.
    int crossSwitches20 = 0, crossSwitches25 = 0, crossings = 0;
    double tiltAngleError = 0;
    // Touches more than 5 mm from their finger, out of all touches examined in tilted pairs.
    int tiltFarOff = 0, tiltTouches = 0;
    int diagonalWhole = 0, diagonalCases = 0;
};

Point Mm(const BeamModel& m, double x, double y) { return m.MmToScreen({x, y}); }

// Plays a scenario, scoring every scan; `look` sees each scan's touches.
void Play(ModelScreen& screen, const Scenario& s, GroupScore& score,
          const std::function<void(int, const std::vector<BlobRecord>&)>& look = {}) {
    // A new scorer for each scenario, but the screen's tracking state carries over; only the
    // scenario's trailing empty scans separate consecutive cases.
    ScenarioScorer scorer(screen.model(), s, score);
    for (size_t i = 0; i < s.scans.size(); ++i) {
        // Each scan feeds the fingers in, reads the touches out, scores them, and only then hands
        // them to `look`.
        screen.ScanPayload(Fingers(s.scans[i]));
        const auto touches = screen.Touches();
        scorer.Score(int(i), touches);
        if (look) look(int(i), touches);
    }
    // Finish runs after the final gap scan.
    scorer.Finish();
}

// Same geometry as TwoFingerHold, but the centre is already in millimetres and no gap is added.
ScanFingers Pair(const BeamModel& m, Point centreMm, double separation, double angleDeg, double diameter) {
    const double a = angleDeg * kPi / 180.0;
    const double dx = separation / 2 * std::cos(a), dy = separation / 2 * std::sin(a);
    return {{0, {Mm(m, centreMm.x - dx, centreMm.y - dy), diameter}},
            {1, {Mm(m, centreMm.x + dx, centreMm.y + dy), diameter}}};
}

// Holds the fingers for `scans` scans, then leaves kGap empty scans.
Scenario Held(const ScanFingers& fingers, int scans = kHold) {
    Scenario s{"span", "held", {}};
    s.scans.insert(s.scans.end(), scans, fingers);
    s.scans.insert(s.scans.end(), kGap, ScanFingers{});
    return s;
}

// Two centres in millimetres, at fixed fractions of the screen's size.
std::vector<Point> Places(const BeamModel& m) {
    const double w = m.screenWidthMm(), h = m.screenHeightMm();
    return {{w * 0.35, h * 0.4}, {w * 0.6, h * 0.55}};
}

// Two fingers on a slant, 34 to 70 mm apart: 6 separations x 4 angles x 2 places.
void SlantPairs(ModelScreen& screen, double diameter, Figures& f, GroupScore& all) {
    const BeamModel& m = screen.model();
    for (double separation : {34.0, 41.0, 48.0, 55.0, 62.0, 70.0})
        for (double angle : {25.0, 40.0, 55.0, 130.0})
            for (const Point c : Places(m)) {
                // A per-case score, so a case with any phantom counts once in slantWithPhantom
                // before its totals join `all`.
                GroupScore one;
                Play(screen, Held(Pair(m, c, separation, angle, diameter)), one);
                ++f.slantCases;
                // 2 places x 5 angles = 10 cases per call (see below); the bool adds 0 or 1.
                f.slantWithPhantom += one.ghostTouches > 0;
                all.ghostTouches += one.ghostTouches;
                all.missedTouches += one.missedTouches;
                all.fingerScans += one.fingerScans;
            }
}

// A finger held, moved `step` mm at once, held again: how far the report lies from it at the end.
void Nudges(ModelScreen& screen, double diameter, double step, double& mean, double& worst, GroupScore& all) {
    const BeamModel& m = screen.model();
    std::vector<double> distances;
    for (const Point c : Places(m))
        for (double angle : {0.0, 90.0, 180.0, 270.0, 45.0}) {
            const double a = angle * kPi / 180.0;
            const ScanFingers before{{0, {Mm(m, c.x, c.y), diameter}}};
            const ScanFingers after{{0, {Mm(m, c.x + step * std::cos(a), c.y + step * std::sin(a)), diameter}}};
            Scenario s{"span", "nudge", {}};
            s.scans.insert(s.scans.end(), kHold, before);
            s.scans.insert(s.scans.end(), kHold, after);
            s.scans.insert(s.scans.end(), kGap, ScanFingers{});
            // -1 marks "not measured" until the last hold scan shows a single touch.
            double d = -1;
            Play(screen, s, all, [&](int i, const std::vector<BlobRecord>& t) {
                // Scan 2 * kHold - 1 = 59 is the last scan of the second hold.
                if (i == 2 * kHold - 1 && t.size() == 1) d = m.DistanceMm(after[0].finger.screen, {t[0].x, t[0].y});
            });
            // Without a single touch, the error counts as the full step, as if the report never
            // moved.
            distances.push_back(d < 0 ? step : d);
        }
    mean = Mean(distances);
    // distances always holds 10 entries here.
    worst = *std::max_element(distances.begin(), distances.end());
}

// Mean distance behind a finger dragged 150 mm at `speed` mm per scan (after the first 10 scans).
double DragLag(ModelScreen& screen, double diameter, double speed, GroupScore& all) {
    const BeamModel& m = screen.model();
    std::vector<double> lag;
    for (double angle : {0.0, 30.0, 90.0, 150.0}) {
        const double a = angle * kPi / 180.0;
        const Point start{m.screenWidthMm() * 0.3, m.screenHeightMm() * 0.3};
        Scenario s{"span", "drag", {}};
        // At 3 mm/scan: 50 steps, so 51 scans; the finger ends 150 mm out.
        const int steps = int(std::ceil(150.0 / speed));
        for (int i = 0; i <= steps; ++i)
            s.scans.push_back(
                {{0, {Mm(m, start.x + speed * i * std::cos(a), start.y + speed * i * std::sin(a)), diameter}}});
        s.scans.insert(s.scans.end(), kGap, ScanFingers{});
        s.matchGateMm = 60.0;
        Play(screen, s, all, [&](int i, const std::vector<BlobRecord>& t) {
            // Skips the first 10 scans while tracking settles, and skips the gap scans.
            if (i >= 10 && i <= steps && t.size() == 1)
                lag.push_back(m.DistanceMm(s.scans[i][0].finger.screen, {t[0].x, t[0].y}));
        });
    }
    return Mean(lag);
}

// Worst rms of a still finger with a 0.3 mm tremor at the centre, 8 mm from an edge and 12 mm from a corner.
double StillJitter(ModelScreen& screen, double diameter) {
    const BeamModel& m = screen.model();
    double worst = 0;
    // The centre is a screen point; the other two are converted from millimetres.
    for (const Point at : {Point{0.5, 0.5}, Mm(m, 8.0, m.screenHeightMm() / 2), Mm(m, 12.0, 12.0)}) {
        Scenario s = StillFinger(m, at, 0.3, 200, 99);
        // StillFinger fixes 10 mm fingers; each one is resized to the diameter under test.
        for (auto& scan : s.scans)
            for (auto& finger : scan) finger.finger.diameterMm = diameter;
        std::vector<Point> out;
        GroupScore ignored;
        Play(screen, s, ignored, [&](int i, const std::vector<BlobRecord>& t) {
            // Scans 20..199: the settled part of the 200-scan hold, where exactly one touch is
            // present.
            if (i >= 20 && i < 200 && t.size() == 1) out.push_back(m.ScreenToMm({t[0].x, t[0].y}));
        });
        double mx = 0, my = 0, sum = 0;
        // Mean position over the sampled scans, in millimetres.
        for (const Point& p : out) mx += p.x / double(out.size()), my += p.y / double(out.size());
        for (const Point& p : out) sum += (p.x - mx) * (p.x - mx) + (p.y - my) * (p.y - my);
        // Root of the mean squared distance from that mean; a place with no samples is left out.
        if (!out.empty()) worst = std::max(worst, std::sqrt(sum / double(out.size())));
    }
    return worst;
}

// Beams the first finger darkens that none of the others does.
int BeamsAlone(const BeamModel& m, const std::vector<Finger>& fingers) {
    // Beam words with every finger, then without the first.
    const auto with = m.BeamWords(fingers);
    const auto without = m.BeamWords(std::vector<Finger>(fingers.begin() + 1, fingers.end()));
    int alone = 0;
    // Counts the bits that differ between the two beam words at each index.
    for (size_t w = 0; w < with.size(); ++w) alone += __builtin_popcount(unsigned(with[w] ^ without[w]));
    return alone;
}

// L-shaped hands at 3 places and 12 rotations: whole where the corner darkens three beams or more alone.
void LHands(ModelScreen& screen, double diameter, Figures& f, GroupScore& all) {
    const BeamModel& m = screen.model();
    for (const Point corner : {Point{0.3, 0.35}, Point{0.55, 0.6}, Point{0.7, 0.3}})
        for (int step = 0; step < 12; ++step) {
            // Rotations 0 to 330 degrees in 30-degree steps: 36 hands over 3 corners.
            const Scenario s = LShapedHand(m, corner, 25.0, 30.0 * step, kHold, diameter);
            // Hands below the corner threshold are still played, so their phantoms and lost scans
            // enter the totals.
            if (BeamsAlone(m, Fingers(s.scans[0])) < 3) {
                Play(screen, s, all);
                continue;
            }
            ++f.lEligible;
            bool whole = false;
            Play(screen, s, all, [&](int i, const std::vector<BlobRecord>& t) {
                // Judged on the last held scan, with every finger resolved within 5 mm.
                if (i == kHold - 1) whole = EveryFingerResolved(m, s.scans[i], t, 5.0);
            });
            f.lWholeOfEligible += whole;
        }
}

// Two fingers passing each other `gap` mm apart, 2 mm per scan in opposite directions: identity switches.
int Crossings(ModelScreen& screen, double diameter, double gap, int& cases, GroupScore& all) {
    const BeamModel& m = screen.model();
    int switches = 0;
    for (const Point c : Places(m))
        for (double angle : {0.0, 60.0, 120.0}) {
            const double a = angle * kPi / 180.0;
            const Point along{std::cos(a), std::sin(a)}, across{-along.y, along.x};
            Scenario s{"span", "crossing", {}};
            for (int i = 0; i <= 40; ++i) {
                // d runs -40 to 40 mm in 2 mm steps over 41 scans.
                const double d = -40.0 + 2.0 * i;
                // The two fingers are mirror images through c, offset gap / 2 to either side; at i
                // = 20 they sit side by side, gap apart.
                s.scans.push_back({{0,
                                    {Mm(m, c.x + d * along.x + gap / 2 * across.x, c.y + d * along.y + gap / 2 * across.y),
                                     diameter}},
                                   {1,
                                    {Mm(m, c.x - d * along.x - gap / 2 * across.x, c.y - d * along.y - gap / 2 * across.y),
                                     diameter}}});
            }
            s.scans.insert(s.scans.end(), kGap, ScanFingers{});
            // A tighter gate than the default 15 mm would be, but still wide enough for fingers
            // moving 2 mm per scan.
            s.matchGateMm = 20.0;
            GroupScore one;
            Play(screen, s, one);
            switches += one.identitySwitches;
            all.ghostTouches += one.ghostTouches;
            all.missedTouches += one.missedTouches;
            all.fingerScans += one.fingerScans;
            // 2 places x 3 angles = 6 cases per call.
            ++cases;
        }
    return switches;
}

// Pairs 30 to 40 mm apart tilted 20 degrees off an axis: the reported pair's angle against the fingers'.
void TiltedPairs(ModelScreen& screen, double diameter, Figures& f, GroupScore& all) {
    const BeamModel& m = screen.model();
    std::vector<double> angleErrors;
    for (double separation : {30.0, 35.0, 40.0})
        for (double angle : {20.0, 70.0, 110.0, 160.0})
            for (const Point c : Places(m)) {
                const Scenario s = Held(Pair(m, c, separation, angle, diameter));
                Play(screen, s, all, [&](int i, const std::vector<BlobRecord>& t) {
                    // Scores only the last held scan, and only when exactly two touches are
                    // reported.
                    if (i != kHold - 1 || t.size() != 2) return;
                    // Pair the touches with the fingers the nearer way round.
                    const Point f0 = s.scans[i][0].finger.screen, f1 = s.scans[i][1].finger.screen;
                    // swap is true when the crossed assignment (t[1] to f0, t[0] to f1) has the
                    // smaller total distance.
                    const bool swap = m.DistanceMm(f0, {t[0].x, t[0].y}) + m.DistanceMm(f1, {t[1].x, t[1].y}) >
                                      m.DistanceMm(f0, {t[1].x, t[1].y}) + m.DistanceMm(f1, {t[0].x, t[0].y});
                    // The bool indexes the touches: swap = false keeps t[0] with f0.
                    const Point a = m.ScreenToMm({t[swap].x, t[swap].y}), b = m.ScreenToMm({t[!swap].x, t[!swap].y});
                    const Point fa = m.ScreenToMm(f0), fb = m.ScreenToMm(f1);
                    double e = std::atan2(b.y - a.y, b.x - a.x) - std::atan2(fb.y - fa.y, fb.x - fa.x);
                    // remainder wraps to [-π, π]: reported 178° against true -178° gives 356°,
                    // which wraps to -4°, an error of 4°.
                    e = std::fabs(std::remainder(e, 2 * kPi)) * 180.0 / kPi;
                    angleErrors.push_back(e);
                    // Distances are taken in screen space after converting each matched touch back
                    // from millimetres.
                    f.tiltFarOff += (m.DistanceMm(f0, m.MmToScreen(a)) > 5.0) + (m.DistanceMm(f1, m.MmToScreen(b)) > 5.0);
                    f.tiltTouches += 2;
                });
            }
    // -1 when no case ever gave two touches; 3 separations x 4 angles x 2 places = 24 cases
    // otherwise.
    f.tiltAngleError = angleErrors.empty() ? -1 : Mean(angleErrors);
}

// Two fingers 26 mm apart on a diagonal at 6 places: both reported within 5 mm.
void DiagonalPairs(ModelScreen& screen, double diameter, Figures& f, GroupScore& all) {
    const BeamModel& m = screen.model();
    const double w = m.screenWidthMm(), h = m.screenHeightMm();
    for (double angle : {45.0, 135.0})
        for (const Point c : {Point{w * 0.3, h * 0.35}, Point{w * 0.5, h * 0.5}, Point{w * 0.65, h * 0.6}}) {
            // 2 angles x 3 places = 6 cases.
            const Scenario s = Held(Pair(m, c, 26.0, angle, diameter));
            Play(screen, s, all, [&](int i, const std::vector<BlobRecord>& t) {
                if (i == kHold - 1) f.diagonalWhole += EveryFingerResolved(m, s.scans[i], t, 5.0);
            });
            ++f.diagonalCases;
        }
}

Figures Measure(const FrameModel& frame, double threshold, double diameter, const ProfileChoice& profile, bool full) {
    // A fresh screen for every row, so one row's tracking state never leaks into the next.
    ModelScreen screen(frame, threshold);
    UseProfile(screen, profile);
    WarmUp(screen);
    Figures f;
    GroupScore all;
    // The cases below share the one screen and run in this fixed order.
    SlantPairs(screen, diameter, f, all);
    Nudges(screen, diameter, 3.0, f.nudge3Mean, f.nudge3Max, all);
    Nudges(screen, diameter, 9.0, f.nudge9Mean, f.nudge9Max, all);
    LHands(screen, diameter, f, all);
    f.crossSwitches20 = Crossings(screen, diameter, 20.0, f.crossings, all);
    f.crossSwitches25 = Crossings(screen, diameter, 25.0, f.crossings, all);
    DiagonalPairs(screen, diameter, f, all);
    if (full) {
        TiltedPairs(screen, diameter, f, all);
        // Drags score into their own GroupScore, so their phantoms and lost scans stay out of the
        // row's totals; StillJitter likewise discards its scores.
        GroupScore drags;
        f.lag3 = DragLag(screen, diameter, 3.0, drags);
        f.lag12 = DragLag(screen, diameter, 12.0, drags);
        f.stillRms = StillJitter(screen, diameter);
    }
    // Totals cover every case that scored into `all`: tilted pairs as well when `full` is set.
    f.phantoms = all.ghostTouches;
    f.lost = all.missedTouches;
    f.fingerScans = all.fingerScans;
    return f;
}

void PrintRow(const char* lead, const ProfileChoice& p, const Figures& f, bool full) {
    // crossings / 2 is the case count per gap size, since both Crossings calls add to the same
    // counter.
    std::printf("| %s | %s | %d/%d | %d | %d of %d | %.2f / %.2f | %.2f / %.2f | %d/%d | %d / %d of %d | %d/%d |", lead,
                p.name, f.slantWithPhantom, f.slantCases, f.phantoms, f.lost, f.fingerScans, f.nudge3Mean, f.nudge3Max,
                f.nudge9Mean, f.nudge9Max, f.lWholeOfEligible, f.lEligible, f.crossSwitches20, f.crossSwitches25,
                f.crossings / 2, f.diagonalWhole, f.diagonalCases);
    if (full)
        std::printf(" %.2f / %.2f | %.2f | %.1f, %d of %d off |", f.lag3, f.lag12, f.stillRms, f.tiltAngleError,
                    f.tiltFarOff, f.tiltTouches);
    std::printf("\n");
}

void PrintHeader(const char* lead, bool full) {
    std::printf(
        "| %s | profile | slant pairs with a phantom | phantom touch-scans | lost finger-scans | 3 mm nudge: off "
        "after, mean / max (mm) | 9 mm nudge: off after, mean / max (mm) | L-hands whole where the corner darkens "
        "3+ beams alone | id switches crossing 20 / 25 mm apart | diagonal pairs 26 mm whole |",
        lead);
    if (full) std::printf(" drag lag 3 / 12 mm/scan (mm) | still finger 0.3 mm tremor, worst rms (mm) | tilted pair angle error (deg), touches > 5 mm off |");
    // The separator has one dash cell for each of the 10 header columns, plus 3 more in full mode.
    std::printf("\n|---|---|---|---|---|---|---|---|---|---|%s\n", full ? "---|---|---|" : "");
}

}  // namespace

void PrintSpanTables(const FrameModel& frame, const std::vector<double>& thresholds,
                     const std::vector<double>& diameters) {
    // Built once, for the header line only; Measure builds its own screen for each row.
    const BeamModel model(frame);
    const auto& g = frame.geometry;
    std::printf("\n## Across thresholds and fingers: %s, %d x %d LEDs, %d beams, gaps %d/%d, %.2f mm per LED\n\n",
                frame.name.c_str(), g.ledsX, g.ledsY, g.beamsX, g.gapX, g.gapY, model.mmPerLed());
    std::printf("10 mm fingers; threshold: share of a beam's width a finger must shade (0: any part)\n\n");
    PrintHeader("threshold", true);
    for (double t : thresholds)
        for (const ProfileChoice& p : kProfiles) {
            char lead[32];
            std::snprintf(lead, sizeof lead, "%.2f", t);
            // &p == kProfiles is true for the first profile only, so each threshold label appears
            // once per group of rows.
            PrintRow(&p == kProfiles ? lead : "", p, Measure(frame, t, 10.0, p, true), true);
        }
    std::printf("\nOther finger sizes (diameter, threshold)\n\n");
    PrintHeader("finger, threshold", false);
    for (double d : diameters)
        for (double t : thresholds)
            for (const ProfileChoice& p : kProfiles) {
                char lead[48];
                std::snprintf(lead, sizeof lead, "%g mm, %.2f", d, t);
                // The second table runs without the drag, jitter and tilt columns, for every
                // diameter and threshold pair.
                PrintRow(&p == kProfiles ? lead : "", p, Measure(frame, t, d, p, false), false);
            }
    std::fflush(stdout);
}

}  // namespace tessellor::model::harness
