#pragma once
// Where the calibration targets sit on the screen, and how the nine measured points are spread from the
// targets out to the frame's edges before they become the frame's calibration table.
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

// Spreads the points about their mean by 1 / 0.92, the inverse of the part of the screen the targets
// span, so that the table covers the whole frame; each value truncated toward zero into 0..65535.
protocol::PointCalibrationItem SpreadPoints(const protocol::PointCalibrationItem& measured);

}  // namespace skyplate::frame::calib
