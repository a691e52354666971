#pragma once
// Declarative touch scenarios for the quality harness: per scan, the fingers
// on the screen, each with the ground-truth identity of the finger it is.

#include <string>
#include <vector>

#include "Tessellor/model/BeamModel.h"

namespace tessellor::model::harness {

struct TruthFinger {
    int truthId;  // the same finger keeps its number across scans
    Finger finger;
};

using ScanFingers = std::vector<TruthFinger>;

struct Scenario {
    std::string group;  // rows of the table: "single grid", "drag 5 mm/scan", ...
    std::string name;
    std::vector<ScanFingers> scans;
    // Fingers count as missed only from this many scans after they touch
    // down: new touches wait for a minimum age of up to 5 scans by design.
    int graceScans = 5;
    // Farthest a reported touch may lie from its finger and still be its
    // touch. Drags allow more: smoothing reports a moving touch behind the
    // finger, and that lag is what their error column measures.
    double matchGateMm = 15.0;
};

// Every scenario of the harness for one frame model.
std::vector<Scenario> BuildScenarios(const BeamModel& model);

// Two fingers a given distance apart, held still (the two-touch resolution table).
Scenario TwoFingerHold(const BeamModel& model, Point centre, double separationMm, double angleDeg, int scans,
                       double diameterMm = 10.0);

// Three fingers in an L: a corner finger and one at the end of each leg, the
// first leg at the given angle, the second a quarter turn further.
Scenario LShapedHand(const BeamModel& model, Point corner, double legMm, double angleDeg, int scans,
                     double diameterMm = 10.0);

// One finger held still with a random tremor of the given standard deviation per axis.
Scenario StillFinger(const BeamModel& model, Point at, double tremorMm, int scans, unsigned seed);

// One finger dragged `lengthMm` from `startMm` at `speedMm` per scan along the
// angle, then held still for `holdScans`.
Scenario DragThenHold(const BeamModel& model, Point startMm, double angleDeg, double speedMm, double lengthMm,
                      int holdScans);

// One finger held in the bottom-right corner.
Scenario CornerHold(const BeamModel& model, int scans);

}  // namespace tessellor::model::harness
