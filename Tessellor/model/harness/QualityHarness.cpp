// Quality harness: runs declarative touch scenarios through the beam model,
// the frame's payload and the library (fill, fix, update, as the service does)
// and prints per frame model how well the reported touches follow the fingers.
// Not a test: it measures and prints. Usage: TessellorQualityHarness [--markdown]
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Tessellor/model/ModelScreen.h"
#include "Tessellor/model/harness/Metrics.h"
#include "Tessellor/model/harness/Scenario.h"

namespace tessellor::model::harness {
namespace {

// Learning samples every third scan until scan 450 whatever it holds; a
// screen is put to use after that, as a frame is after the service starts.
constexpr int kWarmUpScans = 460;

void WarmUp(ModelScreen& screen) {
    for (int s = 0; s < kWarmUpScans; ++s) screen.ScanPayload({});
}

std::vector<Finger> Fingers(const ScanFingers& scan) {
    std::vector<Finger> out;
    for (const TruthFinger& f : scan) out.push_back(f.finger);
    return out;
}

void Run(ModelScreen& screen, const Scenario& scenario, GroupScore& score) {
    ScenarioScorer scorer(screen.model(), scenario, score);
    for (size_t s = 0; s < scenario.scans.size(); ++s) {
        screen.ScanPayload(Fingers(scenario.scans[s]));
        scorer.Score(int(s), screen.Touches());
    }
    scorer.Finish();
}

void PrintGroups(const std::vector<std::string>& order, const std::map<std::string, GroupScore>& groups) {
    std::printf("| scenario | touch-downs | error mean / p95 (mm) | edge error mean / p95 (mm) | ghosts | missed | "
                "id switches | scans to first report (mean / max) | never reported |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const std::string& name : order) {
        const GroupScore& g = groups.at(name);
        int maxFirst = 0;
        double sumFirst = 0;
        for (int f : g.firstReport) {
            maxFirst = std::max(maxFirst, f);
            sumFirst += f;
        }
        const double meanFirst = g.firstReport.empty() ? 0.0 : sumFirst / double(g.firstReport.size());
        char edge[64] = "-";
        if (!g.edgeErrors.empty())
            std::snprintf(edge, sizeof edge, "%.2f / %.2f", Mean(g.edgeErrors), Percentile(g.edgeErrors, 0.95));
        std::printf("| %s | %d | %.2f / %.2f | %s | %d | %d of %d | %d | %.1f / %d | %d |\n", name.c_str(), g.touchDowns,
                    Mean(g.errors), Percentile(g.errors, 0.95), edge, g.ghostTouches, g.missedTouches, g.fingerScans,
                    g.identitySwitches, meanFirst, maxFirst, g.neverReported);
    }
}

// Two fingers count as resolved when two touches are reported, each close to its finger.
void PrintTwoTouchResolution(ModelScreen& screen) {
    const BeamModel& model = screen.model();
    std::printf("\nTwo touches held 30 scans: cases resolved (two touches, each within max(2.5 mm, separation / 3) of "
                "its finger) at 0, 45, 90, 135 degrees and two places; separation between centres\n\n| finger "
                "diameter \\ separation (mm) |");
    const double separations[] = {5.0, 8.0, 10.0, 12.0, 15.0, 20.0, 30.0, 50.0, 100.0};
    for (double s : separations) std::printf(" %g |", s);
    std::printf("\n|---|");
    for (size_t i = 0; i < std::size(separations); ++i) std::printf("---|");
    for (double diameter : {6.0, 10.0}) {
    std::printf("\n| %g mm |", diameter);
    for (double separation : separations) {
        int resolved = 0, cases = 0;
        for (double angle : {0.0, 45.0, 90.0, 135.0}) {
            for (const Point centre : {Point{0.35, 0.4}, Point{0.6, 0.55}}) {
                const Scenario s = TwoFingerHold(model, centre, separation, angle, 30, diameter);
                const int lastHeld = 29;
                for (int i = 0; i <= lastHeld; ++i) screen.ScanPayload(Fingers(s.scans[i]));
                const auto touches = screen.Touches();
                bool ok = touches.size() == 2;
                for (const TruthFinger& f : s.scans[lastHeld]) {
                    bool near = false;
                    for (const BlobRecord& t : touches)
                        near = near || model.DistanceMm(f.finger.screen, {t.x, t.y}) < std::max(2.5, separation / 3);
                    ok = ok && near;
                }
                resolved += ok;
                ++cases;
                for (size_t i = lastHeld + 1; i < s.scans.size(); ++i) screen.ScanPayload({});
            }
        }
        std::printf(" %d/%d |", resolved, cases);
    }
    }
    std::printf("\n");
}

// Spread of the reported position of a finger held still with a tremor.
void PrintStillFingerJitter(ModelScreen& screen) {
    const BeamModel& model = screen.model();
    std::printf("\nStill finger, 400 scans, gaussian tremor per axis; reported position after scan 20 (young: scans "
                "20-199, old: 200-399)\n\n| place | tremor sigma (mm) | input spread rms (mm) | output rms young / old (mm) | "
                "output max deviation (mm) |\n|---|---|---|---|---|\n");
    const struct {
        const char* name;
        Point at;
    } places[] = {{"centre", {0.5, 0.5}}, {"8 mm from left edge", model.MmToScreen({8.0, model.screenHeightMm() / 2})}};
    for (const auto& place : places) {
        for (double tremor : {0.0, 0.1, 0.3}) {
            const Scenario s = StillFinger(model, place.at, tremor, 400, 99);
            std::vector<Point> young, old;
            std::vector<Point> inputs;
            for (int i = 0; i < 400; ++i) {
                screen.ScanPayload(Fingers(s.scans[i]));
                const auto touches = screen.Touches();
                if (i < 20 || touches.size() != 1) continue;
                inputs.push_back(model.ScreenToMm(s.scans[i][0].finger.screen));
                (i < 200 ? young : old).push_back(model.ScreenToMm({touches[0].x, touches[0].y}));
            }
            for (size_t i = 400; i < s.scans.size(); ++i) screen.ScanPayload({});
            auto rms = [](const std::vector<Point>& p, double* maxDeviation) {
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
            };
            double maxDeviation = 0;
            const double outYoung = rms(young, &maxDeviation), outOld = rms(old, &maxDeviation);
            std::printf("| %s | %.1f | %.2f | %.2f / %.2f | %.2f |\n", place.name, tremor, rms(inputs, nullptr), outYoung,
                        outOld, maxDeviation);
        }
    }
}

void PrintCornerHold(ModelScreen& screen) {
    const Scenario s = CornerHold(screen.model(), 1100);
    std::vector<int> requests;
    for (size_t i = 0; i < s.scans.size(); ++i) {
        screen.ScanPayload(Fingers(s.scans[i]));
        if (screen.context().enterCalibration) {
            requests.push_back(int(i) + 1);
            screen.context().enterCalibration = 0;
        }
    }
    std::printf("\nCorner hold (8 mm finger 3 mm from the bottom-right edges, 1100 scans): calibration requested %zu "
                "time(s)", requests.size());
    for (int r : requests) std::printf(" at scan %d", r);
    std::printf("\n");
}

void RunModel(const FrameModel& frame) {
    ModelScreen screen(frame);
    const BeamModel& model = screen.model();
    const auto& g = frame.geometry;
    std::printf("\n## %s: %.0f inches, %d x %d LEDs (+%d/+%d virtual), %d beams, gaps %d/%d, format %s, %.2f mm per "
                "LED\n\n",
                frame.name.c_str(), g.diagonal, g.ledsX, g.ledsY, frame.extraX, frame.extraY, g.beamsX, g.gapX, g.gapY,
                codec::FormatName(frame.format), model.mmPerLed());
    WarmUp(screen);
    std::map<std::string, GroupScore> groups;
    std::vector<std::string> order;
    for (const Scenario& scenario : BuildScenarios(model)) {
        if (!groups.count(scenario.group)) order.push_back(scenario.group);
        Run(screen, scenario, groups[scenario.group]);
    }
    PrintGroups(order, groups);
    PrintTwoTouchResolution(screen);
    PrintStillFingerJitter(screen);
    PrintCornerHold(screen);
}

}  // namespace
}  // namespace tessellor::model::harness

int main(int argc, char** argv) {
    using namespace tessellor::model;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: %s\nRuns the touch quality scenarios on every frame model and prints the tables.\n", argv[0]);
            return 0;
        }
        std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
        return 2;
    }
    std::printf("# Touch quality on the beam model (10 mm fingers unless stated; errors in mm against the finger "
                "centre; edge = finger centre within %.0f mm of an edge)\n",
                harness::kEdgeZoneMm);
    for (const FrameModel& frame : ModelledFrames()) harness::RunModel(frame);
    return 0;
}
