#pragma once
// Takes the nine calibration points from the touch stream: a point is the last position of the first
// touch reported before all fingers were lifted, and only touches that began after the frame was once
// seen with no finger on it count.
//
// Threads: OnTouches on the receiver's thread; PointCount and Points from any thread. The points are
// guarded by a lock; the count is also a single atomic word, so a painter can read it without one.
#include <atomic>
#include <mutex>

#include "Protocol/NvmItems.h"
#include "SkyPlateFrame/tuio/ZelTUIOTouchList.h"

namespace skyplate::frame::calib {

class CalibrationCollector {
public:
    static constexpr int kPointCount = static_cast<int>(protocol::PointCalibrationItem::kPointCount);

    // One update of the touch stream. Returns true when it took a point (the window should repaint).
    bool OnTouches(const ZelSource::ZelTUIOTouchList& current);

    // Points taken so far, 0..9; also the index of the target shown as current.
    int PointCount() const { return pointCount_.load(); }
    bool IsComplete() const { return PointCount() >= kPointCount; }
    // The points taken so far in target order, in units of 1/65535 of the frame; the rest are zero.
    protocol::PointCalibrationItem Points() const;

private:
    mutable std::mutex lock_;
    bool armed_ = false;
    bool touchSeen_ = false;
    ZelSource::ZelTUIOTouch_Ele lastTouch_;
    protocol::PointCalibrationItem points_;
    std::atomic<int> pointCount_{0};
};

}  // namespace skyplate::frame::calib
