#include "SkyPlateFrame/calib/CalibrationCollector.h"

namespace skyplate::frame::calib {

namespace {

// A stream coordinate (0..1) in units of 1/65535, truncated. A touch reported just beyond an edge is
// held at that edge: cut to 16 bits it would land at the opposite one.
uint16_t ToTableUnits(float value) {
    const double units = static_cast<double>(value) * 65535.0;
    if (!(units > 0)) return 0;
    if (units >= 65535) return 65535;
    return static_cast<uint16_t>(units);
}

}  // namespace

bool CalibrationCollector::OnTouches(const ZelSource::ZelTUIOTouchList& current) {
    std::lock_guard<std::mutex> guard(lock_);
    const int taken = pointCount_.load();
    if (taken >= kPointCount) return false;
    if (current.Count() == 0) armed_ = true;
    if (!armed_) return false;
    if (current.Count() > 0) {
        lastTouch_ = *current.At(0);
        touchSeen_ = true;
        return false;
    }
    if (!touchSeen_) return false;
    touchSeen_ = false;
    points_.points[static_cast<size_t>(taken)] = {ToTableUnits(lastTouch_.x), ToTableUnits(lastTouch_.y)};
    pointCount_.store(taken + 1);
    return true;
}

protocol::PointCalibrationItem CalibrationCollector::Points() const {
    std::lock_guard<std::mutex> guard(lock_);
    return points_;
}

}  // namespace skyplate::frame::calib
