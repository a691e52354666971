#pragma once
// What the live touch view draws: every touch of the XML stream with its size and a trail of where it
// has been, and touches that ended fading out for a moment, so that a tap stays visible long enough
// to be seen.
//
// Threads: Update on the receiver's thread, Snapshot on the toolkit thread; both under the object's lock.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "SkyPlateFrame/tuio/ZelTUIOTouchList.h"

namespace skyplate::frame::touchview {

struct TrailPoint {
    float x = 0;  // 0..1 across the frame
    float y = 0;
    double time = 0;  // seconds
};

struct TouchTrace {
    int32_t id = 0;
    float x = 0, y = 0, width = 0, height = 0;
    bool down = true;
    double fade = 1;                // 1 while down, falling to 0 over the fade time after the touch ended
    std::vector<TrailPoint> trail;  // oldest first, the touch's own position last
};

class TouchTrails {
public:
    static constexpr double kTrailSeconds = 1.0;  // how far back a trail reaches
    static constexpr double kFadeSeconds = 1.0;   // how long an ended touch stays
    static constexpr size_t kMaxTrailPoints = 256;

    // One packet of the stream at time now (seconds, any steady clock).
    void Update(const ZelSource::ZelTUIOTouchList& current, double now);
    // What to draw at time now; forgets what has faded out.
    std::vector<TouchTrace> Snapshot(double now);
    // Packets seen so far: the view tells a quiet stream from none.
    uint64_t Packets() const;

private:
    struct Track {
        TouchTrace last;
        std::deque<TrailPoint> trail;
        double endedAt = 0;
    };
    static void DropOld(std::deque<TrailPoint>& trail, double now);

    mutable std::mutex lock_;
    std::map<int32_t, Track> tracks_;
    uint64_t packets_ = 0;
};

}  // namespace skyplate::frame::touchview
