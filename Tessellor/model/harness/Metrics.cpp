/*
 * Scores reported touches against a scenario's true fingers, scan by scan, and supplies helpers
 * for held scenarios, resolution checks and statistics. ScenarioScorer keeps per-finger state
 * keyed by truth id across Score calls, which must come once per scan in scan order. Finish then
 * counts touch-downs still unreported. Each Score call first ends lifted fingers and opens new
 * touch-downs. It then pairs fingers with touches greedily by millimetre distance inside the
 * scenario's gate. Finally it sorts unpaired touches into lingering or ghost touches and counts
 * misses past the grace scans.
 */
#include "Tessellor/model/harness/Metrics.h"

#include <algorithm>
#include <numeric>

namespace tessellor::model::harness {

ScenarioScorer::ScenarioScorer(const BeamModel& model, const Scenario& scenario, GroupScore& score)
    : model_(model), scenario_(scenario), score_(score) {}

void ScenarioScorer::Score(int scan, const std::vector<BlobRecord>& touches) {
    const ScanFingers& fingers = scenario_.scans[scan];
    // Fingers that lifted end their touch-down.
    for (auto it = fingers_.begin(); it != fingers_.end();) {
        const bool present =
            std::any_of(fingers.begin(), fingers.end(), [&](const TruthFinger& f) { return f.truthId == it->first; });
        if (!present) {
            if (!it->second.reported) ++score_.neverReported;
            if (it->second.lastId >= 0) liftedIds_[it->second.lastId] = scan;
            it = fingers_.erase(it);
        } else {
            ++it;
        }
    }
    // Only truth ids not yet tracked open a touch-down, so a held finger counts once however many
    // scans it stays.
    for (const TruthFinger& f : fingers) {
        if (fingers_.count(f.truthId)) continue;
        fingers_[f.truthId].downScan = scan;
        ++score_.touchDowns;
    }

    // Greedy nearest pairs of fingers and touches within the gate.
    std::vector<bool> touchUsed(touches.size(), false), fingerUsed(fingers.size(), false);
    // Each round takes the closest unused finger-touch pair strictly under the gate. For example,
    // with fingers 3 mm and 4 mm from one touch, the 3 mm finger gets it and the other may pair
    // elsewhere or stay unpaired. The loop ends when no pair is under the gate.
    for (;;) {
        double best = scenario_.matchGateMm;
        int bestFinger = -1, bestTouch = -1;
        for (size_t f = 0; f < fingers.size(); ++f) {
            if (fingerUsed[f]) continue;
            for (size_t t = 0; t < touches.size(); ++t) {
                if (touchUsed[t]) continue;
                // Distances are in millimetres, so the gate has the same physical size on every
                // frame.
                const double d = model_.DistanceMm(fingers[f].finger.screen, {touches[t].x, touches[t].y});
                if (d < best) {
                    best = d;
                    bestFinger = int(f);
                    bestTouch = int(t);
                }
            }
        }
        if (bestFinger < 0) break;
        fingerUsed[bestFinger] = touchUsed[bestTouch] = true;
        const TruthFinger& finger = fingers[bestFinger];
        FingerState& state = fingers_[finger.truthId];
        // Latency counts scans since touch-down, so a finger paired on its own touch-down scan
        // records 0.
        if (!state.reported) score_.firstReport.push_back(scan - state.downScan);
        state.reported = true;
        // A switch needs an earlier pairing; the first pairing only sets the identity.
        if (state.lastId >= 0 && state.lastId != touches[bestTouch].id) ++score_.identitySwitches;
        state.lastId = touches[bestTouch].id;
        // The edge split uses the finger's true centre, not the reported touch, and the recorded
        // error is the pairing distance.
        const bool edge = model_.EdgeDistanceMm(finger.finger.screen) < kEdgeZoneMm;
        (edge ? score_.edgeErrors : score_.errors).push_back(best);
    }
    // A lifted finger's touch stays reported for a few scans (the miss limit).
    for (size_t t = 0; t < touches.size(); ++t) {
        if (touchUsed[t]) continue;
        const auto lifted = liftedIds_.find(+touches[t].id);  // a value: the records are packed
        // An unpaired touch whose id belonged to a finger lifted at most 5 scans ago lingers. With
        // a lift at scan 10, an unpaired touch with that id at scan 15 lingers, but at scan 16 it
        // is a ghost.
        if (lifted != liftedIds_.end() && scan - lifted->second <= 5)
            ++score_.lingeringTouches;
        else
            ++score_.ghostTouches;
    }
    for (size_t f = 0; f < fingers.size(); ++f) {
        // Scans within graceScans of touch-down are left out of both fingerScans and misses, so
        // detection start-up is not scored as missing.
        if (scan - fingers_[fingers[f].truthId].downScan < scenario_.graceScans) continue;
        ++score_.fingerScans;
        if (!fingerUsed[f]) ++score_.missedTouches;
    }
}

void ScenarioScorer::Finish() {
    // Fingers still down and never paired count as never reported here. Finger state is cleared,
    // but the lifted-identity map is kept.
    for (const auto& [id, state] : fingers_)
        if (!state.reported) ++score_.neverReported;
    fingers_.clear();
}

std::vector<Finger> Fingers(const ScanFingers& scan) {
    std::vector<Finger> out;
    for (const TruthFinger& f : scan) out.push_back(f.finger);
    return out;
}

// Plays scans 0 to lastHeld with their fingers and keeps the touches after the last of them. It
// then plays the remaining scans empty, so the screen ends the scenario with nothing on it.
std::vector<BlobRecord> TouchesAtEndOfHold(ModelScreen& screen, const Scenario& s, int lastHeld) {
    for (int i = 0; i <= lastHeld; ++i) screen.ScanPayload(Fingers(s.scans[i]));
    const auto touches = screen.Touches();
    for (size_t i = lastHeld + 1; i < s.scans.size(); ++i) screen.ScanPayload({});
    return touches;
}

bool EveryFingerResolved(const BeamModel& model, const ScanFingers& fingers, const std::vector<BlobRecord>& touches,
                         double radiusMm) {
    // A count mismatch fails at once, so an extra or merged touch fails the case even when every
    // finger has a touch nearby.
    if (touches.size() != fingers.size()) return false;
    for (const TruthFinger& f : fingers) {
        bool near = false;
        for (const BlobRecord& t : touches) near = near || model.DistanceMm(f.finger.screen, {t.x, t.y}) < radiusMm;
        if (!near) return false;
    }
    return true;
}

double Mean(const std::vector<double>& values) {
    // An empty list gives 0, so callers need no guard.
    return values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // The index is rounded on a sorted copy. For 11 values and fraction 0.95 it is 0.95 * 10 + 0.5
    // = 10, the last value; the min keeps fractions above 1 in range.
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

}  // namespace tessellor::model::harness
