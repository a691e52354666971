// Quality harness: runs declarative touch scenarios through the beam model,
// the frame's payload and the library (fill, fix, update, as the service does)
// and prints per frame model how well the reported touches follow the fingers.
// Not a test: it measures and prints. Usage: TessellorQualityHarness [--markdown]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tessellor/model/ModelScreen.h"
#include "Tessellor/model/harness/Metrics.h"
#include "Tessellor/model/harness/Profiles.h"
#include "Tessellor/model/harness/Scenario.h"
#include "Tessellor/model/harness/SpanTables.h"

namespace tessellor::model::harness {
namespace {

// Scores after every scan in order, as the scorer requires, and then finishes. The screen is not
// reset, so each scenario starts from whatever the previous one left, and scores add up in the
// scenario's group.
void Run(ModelScreen& screen, const Scenario& scenario, GroupScore& score) {
    ScenarioScorer scorer(screen.model(), scenario, score);
    for (size_t s = 0; s < scenario.scans.size(); ++s) {
        screen.ScanPayload(Fingers(scenario.scans[s]));
        scorer.Score(int(s), screen.Touches());
    }
    scorer.Finish();
}

using Groups = std::map<std::string, GroupScore>;

// Prints one markdown row per group and profile, with groups in first-seen order and the group
// name only on the first profile's row. The at lookup relies on every profile having run the same
// groups.
void PrintGroups(const std::vector<std::string>& order, const Groups (&groups)[kProfileCount]) {
    std::printf(
        "| scenario | profile | touch-downs | error mean / p95 (mm) | edge error mean / p95 (mm) | ghosts | missed | "
        "id switches | scans to first report (mean / max) | never reported |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (const std::string& name : order) {
        for (int p = 0; p < kProfileCount; ++p) {
            const GroupScore& g = groups[p].at(name);
            // Mean and maximum of the scans to first report are computed here; with no reports
            // both show 0.
            int maxFirst = 0;
            double sumFirst = 0;
            for (int f : g.firstReport) {
                maxFirst = std::max(maxFirst, f);
                sumFirst += f;
            }
            const double meanFirst = g.firstReport.empty() ? 0.0 : sumFirst / double(g.firstReport.size());
            // A dash marks a group with no errors of that kind, rather than the 0 that Mean would
            // give for an empty list.
            char errors[64] = "-", edge[64] = "-";
            if (!g.errors.empty())
                std::snprintf(errors, sizeof errors, "%.2f / %.2f", Mean(g.errors), Percentile(g.errors, 0.95));
            if (!g.edgeErrors.empty())
                std::snprintf(edge, sizeof edge, "%.2f / %.2f", Mean(g.edgeErrors), Percentile(g.edgeErrors, 0.95));
            // Missed touches are shown against counted finger-scans, as in "3 of 1200".
            std::printf("| %s | %s | %d | %s | %s | %d | %d of %d | %d | %.1f / %d | %d |\n",
                        p == 0 ? name.c_str() : "", kProfiles[p].name, g.touchDowns, errors, edge, g.ghostTouches,
                        g.missedTouches, g.fingerScans, g.identitySwitches, meanFirst, maxFirst, g.neverReported);
        }
    }
}

using Screens = std::unique_ptr<ModelScreen>[kProfileCount];

// Two fingers count as resolved when two touches are reported, each close to its finger.
void PrintTwoTouchResolution(Screens& screens) {
    // Each cell counts eight cases: four angles times two centres, each a 30-scan hold judged at
    // scan 29, the last held scan.
    std::printf(
        "\nTwo touches held 30 scans: cases resolved (two touches, each within max(2.5 mm, separation / 3) of "
        "its finger) at 0, 45, 90, 135 degrees and two places; separation between centres\n\n| finger "
        "diameter \\ separation (mm) | profile |");
    const double separations[] = {5.0, 8.0, 10.0, 12.0, 14.0, 15.0, 16.0, 18.0, 20.0, 30.0, 50.0, 100.0};
    for (double s : separations) std::printf(" %g |", s);
    std::printf("\n|---|---|");
    for (size_t i = 0; i < std::size(separations); ++i) std::printf("---|");
    for (double diameter : {6.0, 10.0}) {
        for (int p = 0; p < kProfileCount; ++p) {
            // Both profiles' screens are reused case after case, each case leaving its screen
            // empty after the hold.
            ModelScreen& screen = *screens[p];
            if (p == 0)
                std::printf("\n| %g mm | %s |", diameter, kProfiles[p].name);
            else
                std::printf("\n| | %s |", kProfiles[p].name);
            for (double separation : separations) {
                int resolved = 0, cases = 0;
                for (double angle : {0.0, 45.0, 90.0, 135.0}) {
                    for (const Point centre : {Point{0.35, 0.4}, Point{0.6, 0.55}}) {
                        const Scenario s = TwoFingerHold(screen.model(), centre, separation, angle, 30, diameter);
                        // Touches are taken at scan 29, then the rest of the scenario plays empty
                        // before the next case.
                        const auto touches = TouchesAtEndOfHold(screen, s, 29);
                        // The radius grows with separation: 5 mm gives max(2.5, 1.67) = 2.5 mm, 30
                        // mm gives 10 mm, and 100 mm gives about 33 mm. A true result adds 1.
                        resolved +=
                            EveryFingerResolved(screen.model(), s.scans[29], touches, std::max(2.5, separation / 3));
                        ++cases;
                    }
                }
                std::printf(" %d/%d |", resolved, cases);
            }
        }
    }
    std::printf("\n");
}

// Three fingers in an L: every finger has its own touch (within 5 mm) at the end of a 30-scan hold.
void PrintLShapedHands(Screens& screens) {
    // Each profile gets 36 cases: three corners times twelve rotations 30 degrees apart, covering
    // the full circle.
    std::printf(
        "\nL-shaped hand (three 10 mm fingers, 25 mm legs, held 30 scans): cases with all three fingers "
        "reported within 5 mm and nothing else, at 3 places and 12 rotations\n\n| profile | cases resolved |\n"
        "|---|---|\n");
    for (int p = 0; p < kProfileCount; ++p) {
        ModelScreen& screen = *screens[p];
        int resolved = 0, cases = 0;
        for (const Point corner : {Point{0.3, 0.35}, Point{0.55, 0.6}, Point{0.7, 0.3}}) {
            for (int step = 0; step < 12; ++step) {
                const Scenario s = LShapedHand(screen.model(), corner, 25.0, 30.0 * step, 30);
                // Every finger must have a touch within a fixed 5 mm, and the touch count must
                // equal three.
                resolved += EveryFingerResolved(screen.model(), s.scans[29], TouchesAtEndOfHold(screen, s, 29), 5.0);
                ++cases;
            }
        }
        std::printf("| %s | %d/%d |\n", kProfiles[p].name, resolved, cases);
    }
}

// Root mean square distance from the points' centroid, in the points' units; an empty set gives 0.
// For points (0,0) and (2,0) the centroid is (1,0), so rms and largest deviation are both 1. When
// given, maxDeviation is raised to the largest single distance, so one variable can collect a
// maximum over several calls.
double Rms(const std::vector<Point>& p, double* maxDeviation) {
    if (p.empty()) return 0.0;
    double mx = 0, my = 0;
    for (const Point& q : p) mx += q.x, my += q.y;
    mx /= double(p.size());
    my /= double(p.size());
    double sum = 0;
    for (const Point& q : p) {
        const double d2 = (q.x - mx) * (q.x - mx) + (q.y - my) * (q.y - my);
        sum += d2;
        if (maxDeviation) *maxDeviation = std::max(*maxDeviation, std::sqrt(d2));
    }
    return std::sqrt(sum / double(p.size()));
}

// Spread of the reported position of a finger held still with a tremor.
void PrintStillFingerJitter(Screens& screens) {
    // Both screens are built from the same frame, so the first screen's model serves for geometry
    // and scenarios.
    const BeamModel& model = screens[0]->model();
    std::printf(
        "\nStill finger, 400 scans, gaussian tremor per axis; reported position after scan 20 (young: scans "
        "20-199, old: 200-399)\n\n| place | tremor sigma (mm) | profile | input spread rms (mm) | output rms "
        "young / old (mm) | output max deviation (mm) |\n|---|---|---|---|---|---|\n");
    // Edge places are given in millimetres through MmToScreen, so they keep their physical
    // distance on any frame size.
    const double h = model.screenHeightMm(), w = model.screenWidthMm();
    const struct {
        const char* name;
        Point at;
    } places[] = {{"centre", {0.5, 0.5}},
                  {"8 mm from left edge", model.MmToScreen({8.0, h / 2})},
                  {"8 mm from bottom edge", model.MmToScreen({w * 0.37, h - 8.0})},
                  {"12 mm from a corner", model.MmToScreen({12.0, 12.0})}};
    for (const auto& place : places) {
        for (double tremor : {0.0, 0.1, 0.3}) {
            // The scenario is built once per place and tremor with seed 99, so both profiles see
            // identical tremor.
            const Scenario s = StillFinger(model, place.at, tremor, 400, 99);
            for (int p = 0; p < kProfileCount; ++p) {
                ModelScreen& screen = *screens[p];
                std::vector<Point> young, old, inputs;
                for (int i = 0; i < 400; ++i) {
                    screen.ScanPayload(Fingers(s.scans[i]));
                    const auto touches = screen.Touches();
                    // The first 20 scans and any scan without exactly one touch are skipped, so
                    // neither start-up nor extra or missing touches enter the spread.
                    if (i < 20 || touches.size() != 1) continue;
                    // Inputs are taken from exactly the scans whose outputs are kept, so the two
                    // columns cover the same scans.
                    inputs.push_back(model.ScreenToMm(s.scans[i][0].finger.screen));
                    (i < 200 ? young : old).push_back(model.ScreenToMm({touches[0].x, touches[0].y}));
                }
                // Any scans past the 400th play empty, so the finger is off the screen before the
                // next case.
                for (size_t i = 400; i < s.scans.size(); ++i) screen.ScanPayload({});
                double maxDeviation = 0;
                // maxDeviation starts at 0 and passes through both calls, so the column shows the
                // larger of the two periods' maxima, each measured from its own period's mean.
                const double outYoung = Rms(young, &maxDeviation), outOld = Rms(old, &maxDeviation);
                if (p == 0)
                    std::printf("| %s | %.1f |", place.name, tremor);
                else
                    std::printf("| | |");
                std::printf(" %s | %.2f | %.2f / %.2f | %.2f |\n", kProfiles[p].name, Rms(inputs, nullptr), outYoung,
                            outOld, maxDeviation);
            }
        }
    }
}

// Where a finger that stops after a slow or a quick move is reported: the
// still-finger hold of the responsive profile must not leave it behind.
void PrintDragThenHold(Screens& screens) {
    const BeamModel& model = screens[0]->model();
    const double h = model.screenHeightMm(), w = model.screenWidthMm();
    // Speeds are in millimetres per scan; at 100 scans per second, 0.1 mm/scan is 10 mm/s.
    const double speeds[] = {0.05, 0.1, 0.3, 1.0, 3.0};
    std::printf(
        "\nDrag then hold: a finger moved 20 mm at the given speed, then held still 100 scans; distance of the "
        "reported position from the finger 0.1 s / 1 s after it stopped, mean of four directions (mm)\n\n| place "
        "| profile |");
    for (double v : speeds) std::printf(" %g mm/scan |", v);
    std::printf("\n|---|---|");
    for (size_t i = 0; i < std::size(speeds); ++i) std::printf("---|");
    const struct {
        const char* name;
        Point startMm;
        double angles[4];
    } places[] = {{"inside", {w * 0.4, h * 0.45}, {0.0, 90.0, 180.0, 270.0}},
                  {"8 mm from left edge", {8.0, h * 0.45}, {90.0, 270.0, 90.0, 270.0}}};
    for (const auto& place : places) {
        for (int p = 0; p < kProfileCount; ++p) {
            ModelScreen& screen = *screens[p];
            std::printf("\n| %s | %s |", p == 0 ? place.name : "", kProfiles[p].name);
            for (double speed : speeds) {
                double sumSoon = 0, sumLate = 0;
                int counted = 0;
                // The edge place repeats two directions to fill four slots, so its mean still
                // averages four runs.
                for (double angle : place.angles) {
                    constexpr int kHold = 100;
                    const Scenario s = DragThenHold(model, place.startMm, angle, speed, 20.0, kHold);
                    // For a 150-scan scenario the first held scan is 150 - 12 - 100 = 38, so
                    // distances are read at scans 48 and 137, 10 and 99 scans into the hold: about
                    // 0.1 s and 1 s.
                    const int stopped = int(s.scans.size()) - 12 - kHold;  // first scan of the hold
                    double soon = -1, late = -1;
                    for (size_t i = 0; i < s.scans.size(); ++i) {
                        screen.ScanPayload(Fingers(s.scans[i]));
                        const int at = int(i) - stopped;
                        // Only the two sample scans are inspected, but every scan is still played
                        // so tracking sees the whole drag.
                        if (at != 10 && at != kHold - 1) continue;
                        const auto touches = screen.Touches();
                        if (touches.size() != 1) continue;
                        const double d = model.DistanceMm(s.scans[i][0].finger.screen, {touches[0].x, touches[0].y});
                        (at == 10 ? soon : late) = d;
                    }
                    // A direction counts only when both samples had exactly one touch. A cell
                    // where no direction counts prints a dash instead of dividing by zero.
                    if (soon < 0 || late < 0) continue;
                    sumSoon += soon;
                    sumLate += late;
                    ++counted;
                }
                if (counted == 0)
                    std::printf(" - |");
                else
                    std::printf(" %.2f / %.2f |", sumSoon / counted, sumLate / counted);
            }
        }
    }
    std::printf("\n");
}

// Counts the scans on which the library raised enterCalibration during an 1100-scan corner hold.
// The flag is cleared after each read, so every later request shows as a new one, and scan numbers
// print 1-based.
void PrintCornerHold(Screens& screens) {
    std::printf("\nCorner hold (8 mm finger 3 mm from the bottom-right edges, 1100 scans):");
    for (int p = 0; p < kProfileCount; ++p) {
        ModelScreen& screen = *screens[p];
        const Scenario s = CornerHold(screen.model(), 1100);
        std::vector<int> requests;
        for (size_t i = 0; i < s.scans.size(); ++i) {
            screen.ScanPayload(Fingers(s.scans[i]));
            if (screen.context().enterCalibration) {
                requests.push_back(int(i) + 1);
                screen.context().enterCalibration = 0;
            }
        }
        std::printf("%s %s: calibration requested %zu time(s)", p ? ";" : "", kProfiles[p].name, requests.size());
        for (int r : requests) std::printf(" at scan %d", r);
    }
    std::printf("\n");
}

// Builds one screen per profile from the same frame, so every table compares the profiles on
// identical fingers.
void RunModel(const FrameModel& frame) {
    Screens screens;
    for (int p = 0; p < kProfileCount; ++p) {
        screens[p] = std::make_unique<ModelScreen>(frame);
        UseProfile(*screens[p], kProfiles[p]);
    }
    const BeamModel& model = screens[0]->model();
    const auto& g = frame.geometry;
    std::printf(
        "\n## %s: %.0f inches, %d x %d LEDs (+%d/+%d virtual), %d beams, gaps %d/%d, format %s, %.2f mm per "
        "LED\n\n",
        frame.name.c_str(), g.diagonal, g.ledsX, g.ledsY, frame.extraX, frame.extraY, g.beamsX, g.gapX, g.gapY,
        codec::FormatName(frame.format), model.mmPerLed());
    // Groups are kept per profile, since each profile's screen plays the scenarios separately.
    Groups groups[kProfileCount];
    std::vector<std::string> order;
    const std::vector<Scenario> scenarios = BuildScenarios(model);
    // Each screen warms up once and then plays every scenario back to back. The group order is
    // recorded on the first profile's pass only, since both passes build the same list.
    for (int p = 0; p < kProfileCount; ++p) {
        WarmUp(*screens[p]);
        for (const Scenario& scenario : scenarios) {
            if (p == 0 && !groups[p].count(scenario.group)) order.push_back(scenario.group);
            Run(*screens[p], scenario, groups[p][scenario.group]);
        }
    }
    // The later tables reuse the screens in the state the scenario groups left them.
    PrintGroups(order, groups);
    PrintTwoTouchResolution(screens);
    PrintLShapedHands(screens);
    PrintStillFingerJitter(screens);
    PrintDragThenHold(screens);
    PrintCornerHold(screens);
}

}  // namespace
}  // namespace tessellor::model::harness

int main(int argc, char** argv) {
    using namespace tessellor::model;
    // By default every spanned frame, every shade threshold and the span diameters run, and both
    // kinds of table print.
    std::vector<FrameModel> frames = SpannedFrames();
    std::vector<double> thresholds(std::begin(kShadeThresholds), std::end(kShadeThresholds));
    std::vector<double> diameters = harness::kSpanDiameters;
    bool mainTables = true, spanTables = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options that take a value need a following argument; an option given last without one
        // falls through to the unknown-argument error.
        const bool hasValue = i + 1 < argc;
        if (arg == "--help") {
            std::printf(
                "usage: %s [--model NAME] [--threshold F] [--diameter MM] [--main-only | --span-only]\n"
                "Runs the touch quality scenarios on every spanned frame model in both tracking profiles and "
                "prints the tables: the main tables at the half-width threshold, then the tables across "
                "darkening thresholds (0 = any part of a beam) and finger sizes. --model, --threshold and "
                "--diameter narrow the run (each may repeat).\n",
                argv[0]);
            return 0;
        } else if (arg == "--model" && hasValue) {
            // The first --model clears the default list and later ones append, so repeating the
            // option builds the run's list; each branch's flag is static and so holds for the
            // whole parse.
            static bool narrowed = false;
            if (!narrowed) frames.clear();
            narrowed = true;
            // A name missing from the codec's preset list is accepted only when it matches the
            // coarse frame's name.
            const FrameModel* known = tessellor::codec::FindFrameModel(argv[++i]);
            const FrameModel coarse = CoarseFrame();
            if (known == nullptr && coarse.name != argv[i]) {
                std::fprintf(stderr, "unknown frame model: %s\n", argv[i]);
                return 2;
            }
            frames.push_back(known ? *known : coarse);
        } else if (arg == "--threshold" && hasValue) {
            static bool narrowed = false;
            if (!narrowed) thresholds.clear();
            narrowed = true;
            // std::atof gives 0 for text it cannot read, which is the any-part threshold.
            thresholds.push_back(std::atof(argv[++i]));
        } else if (arg == "--diameter" && hasValue) {
            static bool narrowed = false;
            if (!narrowed) diameters.clear();
            narrowed = true;
            diameters.push_back(std::atof(argv[++i]));
        } else if (arg == "--main-only") {
            // Passing both --main-only and --span-only turns off both tables, leaving only the
            // heading.
            spanTables = false;
        } else if (arg == "--span-only") {
            mainTables = false;
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    std::printf(
        "# Touch quality on the beam model (10 mm fingers unless stated; errors in mm against the finger "
        "centre; edge = finger centre within %.0f mm of an edge; 100 scans per second)\n",
        harness::kEdgeZoneMm);
    // For each frame the main tables print first, then the span tables.
    for (const FrameModel& frame : frames) {
        if (mainTables) harness::RunModel(frame);
        if (spanTables) harness::PrintSpanTables(frame, thresholds, diameters);
    }
    return 0;
}
