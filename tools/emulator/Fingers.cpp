/*
 * Keeps the fingers down on one frame, keyed by id, and moves them either directly or through
 * timelines of scan-stamped actions. Advance is the clock. Each call first runs every timeline
 * action that has come due and drops the finished timelines. It then steps each gliding finger by
 * linear interpolation between the glide's start and its target. Glides measure their progress
 * against scan_, the scan of the last Advance, so Advance must be called once per scan with rising
 * numbers.
 */
#include "tools/emulator/Fingers.h"

#include <algorithm>

namespace skyplate::emulator {

// Replaces any finger with the same id, so a second Down also ends that finger's glide.
void FingerSet::Put(int id, double x, double y, double diameterMm) {
    Finger finger;
    finger.at = {id, x, y, diameterMm};
    fingers_[id] = finger;
}

bool FingerSet::Move(int id, double x, double y, double diameterMm) {
    auto finger = fingers_.find(id);
    if (finger == fingers_.end()) return false;
    // A direct move cancels a glide in progress; otherwise the next Advance would pull the finger
    // back onto its path.
    finger->second.gliding = false;
    finger->second.at.x = x;
    finger->second.at.y = y;
    if (diameterMm > 0) finger->second.at.diameterMm = diameterMm;
    return true;
}

bool FingerSet::Glide(int id, double x, double y, long scans) {
    auto found = fingers_.find(id);
    if (found == fingers_.end()) return false;
    // A glide of zero or fewer scans is an immediate jump.
    if (scans <= 0) return Move(id, x, y);
    Finger& finger = found->second;
    finger.gliding = true;
    finger.fromX = finger.at.x;
    finger.fromY = finger.at.y;
    finger.toX = x;
    finger.toY = y;
    finger.glideStart = scan_;
    finger.glideScans = scans;
    return true;
}

bool FingerSet::Lift(int id) { return fingers_.erase(id) > 0; }

void FingerSet::Play(std::vector<TimedAction> actions, long startScan) {
    // Stable, so actions stamped with the same scan keep the order they were given in.
    std::stable_sort(actions.begin(), actions.end(),
                     [](const TimedAction& a, const TimedAction& b) { return a.scan < b.scan; });
    timelines_.push_back({std::move(actions), 0, startScan});
}

void FingerSet::Run(const TimedAction& action, long scan, double defaultDiameterMm) {
    switch (action.op) {
        case TimedAction::Op::Down:
            Put(action.id, action.x, action.y, action.diameterMm > 0 ? action.diameterMm : defaultDiameterMm);
            break;
        case TimedAction::Op::Move:
            Move(action.id, action.x, action.y);
            break;
        case TimedAction::Op::Glide:
            // Sets scan_ to the scan being run, so a timeline's glide starts now rather than at
            // the previous Advance.
            scan_ = scan;
            Glide(action.id, action.x, action.y, action.glideScans);
            break;
        case TimedAction::Op::Up:
            Lift(action.id);
            break;
    }
}

void FingerSet::Advance(long scan, double defaultDiameterMm) {
    scan_ = scan;
    for (Timeline& timeline : timelines_) {
        // Runs every action whose start plus offset is at or before this scan, so a timeline
        // started in the past catches up on all its overdue actions at once.
        while (timeline.next < timeline.actions.size() &&
               timeline.startScan + timeline.actions[timeline.next].scan <= scan)
            Run(timeline.actions[timeline.next++], scan, defaultDiameterMm);
    }
    timelines_.erase(std::remove_if(timelines_.begin(), timelines_.end(),
                                    [](const Timeline& t) { return t.next >= t.actions.size(); }),
                     timelines_.end());
    for (auto& entry : fingers_) {
        Finger& finger = entry.second;
        if (!finger.gliding) continue;
        // Progress is capped at 1. E.g. glideStart 10 and glideScans 4 give part 0.5 at scan 12
        // and end the glide at scan 14; a glide begun in this Advance has part 0.
        const double part = std::min(1.0, double(scan - finger.glideStart) / double(finger.glideScans));
        finger.at.x = finger.fromX + (finger.toX - finger.fromX) * part;
        finger.at.y = finger.fromY + (finger.toY - finger.fromY) * part;
        if (part >= 1.0) finger.gliding = false;
    }
}

bool FingerSet::Playing() const {
    return !timelines_.empty() ||
           std::any_of(fingers_.begin(), fingers_.end(), [](const auto& entry) { return entry.second.gliding; });
}

std::vector<FingerPosition> FingerSet::Positions() const {
    std::vector<FingerPosition> positions;
    for (const auto& entry : fingers_) positions.push_back(entry.second.at);
    return positions;
}

}  // namespace skyplate::emulator
