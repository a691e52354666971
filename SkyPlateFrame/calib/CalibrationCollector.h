#pragma once
// Takes the nine calibration points from the touch stream: a point is the last position of the first
// touch reported before all fingers were lifted, and only touches that began after the frame was once
// seen with no finger on it count. Only touches of the frame being calibrated count (the stream carries
// every frame's), and only near the current target: near where the frame should report it (from the
// points taken so far once there are three, else the target's own screen position), so that a stray tap
// cannot shift every later point by one. A target that the frame cannot report can be skipped.
//
// Threads: OnTouches on the receiver's thread; the rest from any thread. The points are guarded by a
// lock; the count is also a single atomic word, so a painter can read it without one.
#include <atomic>
#include <mutex>
#include <optional>

#include "Protocol/NvmItems.h"
#include "SkyPlateFrame/calib/CalibrationTable.h"
#include "SkyPlateFrame/tuio/ZelTUIOTouchList.h"

namespace skyplate::frame::calib {

class CalibrationCollector {
public:
    static constexpr int kPointCount = static_cast<int>(protocol::PointCalibrationItem::kPointCount);
    static constexpr int kIdentitiesPerFrame = 48;  // stream identifier = frame slot * 48 + touch identity
    static constexpr double kNearShare = 0.1;       // of the frame: how far from the expected place a tap counts

    // The targets' screen positions (0..1), in target order; before the first update.
    void SetTargets(const std::array<PlanePoint, kPointCount>& screenShares);
    // Only touches of this frame slot count; unset: every frame's.
    void SetFrameSlot(std::optional<int> slot);

    // One update of the touch stream. Returns true when it took a point (the window should repaint).
    bool OnTouches(const ZelSource::ZelTUIOTouchList& current);
    // Leaves the current target without a point (the frame does not reach it); false when none is left.
    bool SkipCurrent();

    // Targets done so far (taken or skipped), 0..9; also the index of the target shown as current.
    int PointCount() const { return pointCount_.load(); }
    bool IsComplete() const { return PointCount() >= kPointCount; }
    // Where the frame reported the targets taken so far (units of 1/65535 of the frame), none for the rest.
    MeasuredTargets Measured() const;

private:
    bool IsNearCurrentTarget(const ZelSource::ZelTUIOTouch_Ele& touch, int current) const;
    void Advance(int taken, std::optional<PlanePoint> point);

    mutable std::mutex lock_;
    bool armed_ = false;
    bool touchSeen_ = false;
    std::optional<int> slot_;
    ZelSource::ZelTUIOTouch_Ele lastTouch_;
    MeasuredTargets measured_;
    std::atomic<int> pointCount_{0};
};

}  // namespace skyplate::frame::calib
