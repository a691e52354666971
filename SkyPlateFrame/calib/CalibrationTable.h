#pragma once
// The frame's calibration table (NVM item 23) from the positions measured at the nine targets.
//
// The table's nodes are the frame's positions of the screen's corners, edge middles and centre; where one
// of those lies beyond the frame's range (a frame shifted against the screen, or smaller than it), the
// table holds the nodes of the inset grid instead, which the service continues beyond its border
// (Protocol/PointCalibrationGrid.h). Node positions come from the measured points: inside their grid by
// the same two triangles per cell that the service uses, beyond it by the nearest triangle continued.
// A target that no tap reached is filled in from the straight-line (affine) fit of the others.
#include <array>
#include <optional>

#include "Protocol/NvmItems.h"

namespace skyplate::frame::calib {

struct PlanePoint {
    double x = 0;
    double y = 0;
};

struct MeasuredTargets {
    static constexpr size_t kCount = protocol::PointCalibrationItem::kPointCount;
    // Where each target is on the screen, 0..1 of its width and height.
    std::array<PlanePoint, kCount> screen{};
    // Where the frame reported it, in units of 1/65535 of the frame; none for a target that was skipped.
    std::array<std::optional<PlanePoint>, kCount> frame{};
};

// The affine fit of the measured targets (frame position from screen position), none with fewer than three
// targets or with all of them on one line.
struct AffineFit {
    double ax, bx, cx;  // frame x = ax * screen x + bx * screen y + cx
    double ay, by, cy;
    PlanePoint At(PlanePoint screen) const {
        return {ax * screen.x + bx * screen.y + cx, ay * screen.x + by * screen.y + cy};
    }
};
std::optional<AffineFit> FitAffine(const MeasuredTargets& measured);

// The table to write, none when too few targets were taken to calibrate.
std::optional<protocol::PointCalibrationItem> BuildCalibrationTable(const MeasuredTargets& measured);

}  // namespace skyplate::frame::calib
