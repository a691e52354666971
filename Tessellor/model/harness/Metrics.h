#pragma once
// Scoring of reported touches against the fingers that made them.

#include <map>
#include <string>
#include <vector>

#include "Tessellor/include/Tessellor.h"
#include "Tessellor/model/ModelScreen.h"
#include "Tessellor/model/harness/Scenario.h"

namespace tessellor::model::harness {

// Figures of one group of scenarios.
struct GroupScore {
    std::vector<double> errors;      // mm, fingers farther than kEdgeZoneMm from every edge
    std::vector<double> edgeErrors;  // mm, fingers near an edge
    int fingerScans = 0;             // fingers on the screen past their grace scans
    int ghostTouches = 0;            // reported touches that belong to no finger
    int lingeringTouches = 0;        // a lifted finger's touch, still reported by design
    int missedTouches = 0;           // finger-scans past the grace scans without a touch
    int identitySwitches = 0;        // a finger's touch changed identity
    int touchDowns = 0;
    int neverReported = 0;         // touch-downs never reported while the finger stayed
    std::vector<int> firstReport;  // scans from touch-down to the first report
};

// Fingers whose centre lies this close to an edge count as edge touches.
constexpr double kEdgeZoneMm = 15.0;

// Scores the touches reported after every scan of a scenario.
class ScenarioScorer {
public:
    ScenarioScorer(const BeamModel& model, const Scenario& scenario, GroupScore& score);
    // Call once per scan, after the scan's update, with the scan's index.
    void Score(int scan, const std::vector<BlobRecord>& touches);
    // Finishes touch-downs that were never reported.
    void Finish();

private:
    struct FingerState {
        int downScan = -1;
        int lastId = -1;
        bool reported = false;
    };
    const BeamModel& model_;
    const Scenario& scenario_;
    GroupScore& score_;
    std::map<int, FingerState> fingers_;
    std::map<int, int> liftedIds_;  // identity of a lifted finger's touch -> scan of the lift
};

// The fingers of one scan without their identities.
std::vector<Finger> Fingers(const ScanFingers& scan);

// Plays the scans of a held scenario up to `lastHeld` and returns the touches then; the rest plays empty.
std::vector<BlobRecord> TouchesAtEndOfHold(ModelScreen& screen, const Scenario& s, int lastHeld);
// Every finger has its own touch within `radiusMm`, and no other touch is reported.
bool EveryFingerResolved(const BeamModel& model, const ScanFingers& fingers, const std::vector<BlobRecord>& touches,
                         double radiusMm);

double Mean(const std::vector<double>& values);
double Percentile(std::vector<double> values, double fraction);

}  // namespace tessellor::model::harness
