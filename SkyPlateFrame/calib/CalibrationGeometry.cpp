#include "SkyPlateFrame/calib/CalibrationGeometry.h"

namespace skyplate::frame::calib {

namespace {

constexpr double kMarginShare = 0.08 * 0.5;  // of the screen's size, at each edge

uint16_t Spread(double value, double mean) {
    const double spread = value * 25.0 / 23.0 - mean * 2.0 / 23.0;
    if (spread <= 0) return 0;
    if (spread >= 65535) return 65535;
    return static_cast<uint16_t>(spread);  // truncated toward zero
}

}  // namespace

CalibrationTargets TargetsFor(const ScreenRect& screen) {
    const int dx = static_cast<int>(screen.width * kMarginShare);
    const int dy = static_cast<int>(screen.height * kMarginShare);
    const int left = screen.x + dx;
    const int top = screen.y + dy;
    const int right = left + (screen.width - 2 * dx) - 1;
    const int bottom = top + (screen.height - 2 * dy) - 1;
    const int columns[] = {left, (left + right) / 2, right};
    const int rows[] = {top, (top + bottom) / 2, bottom};
    CalibrationTargets targets;
    for (size_t i = 0; i < targets.size(); ++i) targets[i] = {columns[i % 3], rows[i / 3]};
    return targets;
}

protocol::PointCalibrationItem SpreadPoints(const protocol::PointCalibrationItem& measured) {
    double meanX = 0;
    double meanY = 0;
    for (const auto& point : measured.points) {
        meanX += point.x;
        meanY += point.y;
    }
    meanX /= measured.points.size();
    meanY /= measured.points.size();
    protocol::PointCalibrationItem spread;
    for (size_t i = 0; i < measured.points.size(); ++i) {
        spread.points[i].x = Spread(measured.points[i].x, meanX);
        spread.points[i].y = Spread(measured.points[i].y, meanY);
    }
    return spread;
}

}  // namespace skyplate::frame::calib
