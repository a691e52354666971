#pragma once
// Where the calibration targets sit on the screen (CalibrationTable turns what the frame reports for them
// into the frame's table).
#include <array>

#include "Protocol/NvmItems.h"

namespace skyplate::frame::calib {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct TargetPoint {
    int x = 0;
    int y = 0;
};

using CalibrationTargets = std::array<TargetPoint, protocol::PointCalibrationItem::kPointCount>;

// The nine targets, row by row and left to right, on the screen shrunk by 4 % of its size at each edge
// (each amount truncated toward zero).
CalibrationTargets TargetsFor(const ScreenRect& screen);

// Target i as a share (0..1) of the screen's width and height, as the frame's stream reports positions.
double ScreenShareX(const ScreenRect& screen, const TargetPoint& target);
double ScreenShareY(const ScreenRect& screen, const TargetPoint& target);

}  // namespace skyplate::frame::calib
