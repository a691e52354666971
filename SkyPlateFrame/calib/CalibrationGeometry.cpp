/*
 * Places nine calibration targets on a 3 × 3 grid inside the screen inset by 4 % per edge, and
 * turns a target back into a share of the screen.
 */
#include "SkyPlateFrame/calib/CalibrationGeometry.h"

namespace skyplate::frame::calib {

namespace {

constexpr double kMarginShare = 0.08 * 0.5;  // of the screen's size, at each edge

}  // namespace

CalibrationTargets TargetsFor(const ScreenRect& screen) {
    const int dx = static_cast<int>(screen.width * kMarginShare);
    const int dy = static_cast<int>(screen.height * kMarginShare);
    const int left = screen.x + dx;
    const int top = screen.y + dy;
    // For width 1920: dx is 76 (76.8 truncated), left is x + 76, right is left + 1768 - 1, that is
    // x + 1843.
    const int right = left + (screen.width - 2 * dx) - 1;
    const int bottom = top + (screen.height - 2 * dy) - 1;
    const int columns[] = {left, (left + right) / 2, right};
    const int rows[] = {top, (top + bottom) / 2, bottom};
    CalibrationTargets targets;
    // Column i % 3, row i / 3: target 5 sits at the right column of the middle row.
    for (size_t i = 0; i < targets.size(); ++i) targets[i] = {columns[i % 3], rows[i / 3]};
    return targets;
}

double ScreenShareX(const ScreenRect& screen, const TargetPoint& target) {
    // A target at x + 76 on a 1920-wide screen gives about 0.0396.
    return double(target.x - screen.x) / screen.width;
}

double ScreenShareY(const ScreenRect& screen, const TargetPoint& target) {
    return double(target.y - screen.y) / screen.height;
}

}  // namespace skyplate::frame::calib
