/*
 * Keeps one track per touch session identifier, holding the touch's latest state, a deque of
 * recent positions and the time it ended. Update takes each packet and Snapshot reads the tracks
 * at paint time; both hold lock_, so they can run on different threads. A touch missing from a
 * packet counts as ended, and Snapshot erases it once its fade reaches zero.
 */
#include "SkyPlateFrame/touchview/TouchTrails.h"

#include <algorithm>

namespace skyplate::frame::touchview {

void TouchTrails::Update(const ZelSource::ZelTUIOTouchList& current, double now) {
    std::lock_guard<std::mutex> guard(lock_);
    ++packets_;
    for (auto& [id, track] : tracks_) {
        // Clearing down here means endedAt is set once, at the first packet that lacks the touch.
        if (track.last.down && !current.Find(id)) {
            track.last.down = false;
            track.endedAt = now;
        }
    }
    for (int i = 0; i < current.Count(); ++i) {
        const ZelSource::ZelTUIOTouch_Ele& touch = *current.At(i);
        Track& track = tracks_[touch.sessionId];
        // A brand-new map entry starts with down true and an empty trail, so this clears only a
        // track whose touch had ended.
        if (!track.last.down) track.trail.clear();  // an identifier used again starts a new trail
        track.last = {touch.sessionId, touch.x, touch.y, touch.width, touch.height, true, 1, {}};
        track.trail.push_back({touch.x, touch.y, now});
        // The 256-point cap applies before the age limit, so a fast stream cannot grow a trail
        // without bound.
        if (track.trail.size() > kMaxTrailPoints) track.trail.pop_front();
        DropOld(track.trail, now);
    }
}

std::vector<TouchTrace> TouchTrails::Snapshot(double now) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<TouchTrace> traces;
    for (auto it = tracks_.begin(); it != tracks_.end();) {
        Track& track = it->second;
        // For example, a touch that ended at 12.125 and is drawn at 12.625 gets 1 - 0.5 / 1 = 0.5.
        const double fade = track.last.down ? 1.0 : 1.0 - (now - track.endedAt) / kFadeSeconds;
        if (fade <= 0) {
            it = tracks_.erase(it);
            continue;
        }
        // An ended touch keeps its whole trail while it fades.
        if (track.last.down) DropOld(track.trail, now);
        TouchTrace trace = track.last;
        // The minimum keeps fade at 1 or below even if now is earlier than endedAt.
        trace.fade = std::min(1.0, fade);
        trace.trail.assign(track.trail.begin(), track.trail.end());
        traces.push_back(std::move(trace));
        ++it;
    }
    return traces;
}

uint64_t TouchTrails::Packets() const {
    std::lock_guard<std::mutex> guard(lock_);
    return packets_;
}

void TouchTrails::DropOld(std::deque<TrailPoint>& trail, double now) {
    // The newest point stays: it is where the touch is.
    while (trail.size() > 1 && now - trail.front().time > kTrailSeconds) trail.pop_front();
}

}  // namespace skyplate::frame::touchview
