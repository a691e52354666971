/*
 * Collects calibration points from touch-stream updates: OnTouches arms once no finger of the
 * tracked slot is down, remembers the latest first touch near the current target, and takes it as
 * the point when the fingers lift. SkipCurrent advances without a point. Both go through Advance
 * under lock_, which stores the point and then raises the atomic count. SetTargets must come
 * first, since IsNearCurrentTarget reads the screen targets.
 */
#include "SkyPlateFrame/calib/CalibrationCollector.h"

#include <cmath>

namespace skyplate::frame::calib {

namespace {

constexpr double kRange = 65535.0;

// A stream coordinate (0..1) in units of 1/65535. A touch reported just beyond an edge is held at that edge.
double ToTableUnits(float value) {
    const double units = static_cast<double>(value) * kRange;
    // The negated test also maps NaN to 0.
    if (!(units > 0)) return 0;
    return units >= kRange ? kRange : units;
}

}  // namespace

void CalibrationCollector::SetTargets(const std::array<PlanePoint, kPointCount>& screenShares) {
    std::lock_guard<std::mutex> guard(lock_);
    measured_.screen = screenShares;
}

void CalibrationCollector::SetFrameSlot(std::optional<int> slot) {
    std::lock_guard<std::mutex> guard(lock_);
    slot_ = slot;
}

bool CalibrationCollector::IsNearCurrentTarget(const ZelSource::ZelTUIOTouch_Ele& touch, int current) const {
    // Without a fit, the target's own share is scaled: 0.5 becomes 32767.5.
    PlanePoint expected{measured_.screen[size_t(current)].x * kRange, measured_.screen[size_t(current)].y * kRange};
    int taken = 0;
    for (const auto& point : measured_.frame) taken += point.has_value();
    // From three taken points the affine fit predicts where the frame reports the target; when no
    // fit exists (points on one line) the screen position stays.
    if (taken >= 3) {
        if (const auto fit = FitAffine(measured_)) expected = fit->At(measured_.screen[size_t(current)]);
    }
    // The allowed radius is 0.1 × 65535, about 6553 units.
    return std::hypot(ToTableUnits(touch.x) - expected.x, ToTableUnits(touch.y) - expected.y) <= kNearShare * kRange;
}

bool CalibrationCollector::OnTouches(const ZelSource::ZelTUIOTouchList& current) {
    std::lock_guard<std::mutex> guard(lock_);
    const int taken = pointCount_.load();
    if (taken >= kPointCount) return false;
    // The first touch of the frame being calibrated; other frames' touches are not there for this.
    const ZelSource::ZelTUIOTouch_Ele* first = nullptr;
    for (int i = 0; i < current.Count() && !first; ++i)
        if (!slot_ || current.At(i)->sessionId / kIdentitiesPerFrame == *slot_) first = current.At(i);
    // A finger already down when calibration starts never counts, because nothing is taken until
    // one update has shown no tracked finger.
    if (!first) armed_ = true;
    if (!armed_) return false;
    if (first) {
        // A far touch leaves lastTouch_ as it was; any update with a finger down returns false.
        if (IsNearCurrentTarget(*first, taken)) {
            lastTouch_ = *first;
            touchSeen_ = true;
        }
        return false;
    }
    // A lift with no near touch seen takes nothing and the target stays current.
    if (!touchSeen_) return false;
    Advance(taken, PlanePoint{ToTableUnits(lastTouch_.x), ToTableUnits(lastTouch_.y)});
    return true;
}

bool CalibrationCollector::SkipCurrent() {
    std::lock_guard<std::mutex> guard(lock_);
    const int current = pointCount_.load();
    if (current >= kPointCount) return false;
    Advance(current, std::nullopt);
    return true;
}

void CalibrationCollector::Advance(int taken, std::optional<PlanePoint> point) {
    // Reset so the next target needs a touch of its own.
    touchSeen_ = false;
    measured_.frame[size_t(taken)] = point;
    pointCount_.store(taken + 1);
}

MeasuredTargets CalibrationCollector::Measured() const {
    std::lock_guard<std::mutex> guard(lock_);
    return measured_;
}

}  // namespace skyplate::frame::calib
