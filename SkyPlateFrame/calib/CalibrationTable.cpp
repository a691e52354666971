#include "SkyPlateFrame/calib/CalibrationTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Protocol/PointCalibrationGrid.h"

namespace skyplate::frame::calib {

namespace {

constexpr double kRange = 65535.0;
constexpr size_t kColumns = 3;

// Two triangles per cell of the 3 x 3 grid, cut from the cell's upper-right to its lower-left node: the
// service's cut, so that a table node's cell maps as the measured cell does.
std::array<std::array<size_t, 3>, 8> Triangles() {
    std::array<std::array<size_t, 3>, 8> triangles{};
    size_t n = 0;
    for (size_t j = 0; j < 2; ++j)
        for (size_t k = 0; k < 2; ++k) {
            const size_t upperLeft = j * kColumns + k, lowerLeft = (j + 1) * kColumns + k;
            triangles[n++] = {upperLeft, upperLeft + 1, lowerLeft};
            triangles[n++] = {upperLeft + 1, lowerLeft + 1, lowerLeft};
        }
    return triangles;
}

struct Weights {
    double a, b, c;
};

Weights WeightsIn(PlanePoint p0, PlanePoint p1, PlanePoint p2, PlanePoint p) {
    const double det = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
    const double b = ((p.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p.y - p0.y)) / det;
    const double c = ((p1.x - p0.x) * (p.y - p0.y) - (p.x - p0.x) * (p1.y - p0.y)) / det;
    return {1 - b - c, b, c};
}

// Frame position of a screen position through the measured grid: the triangle that holds it, or the one
// it lies least far outside of, continued.
PlanePoint FramePositionOf(const std::array<PlanePoint, 9>& screen, const std::array<PlanePoint, 9>& frame,
                           PlanePoint at) {
    Weights best{0, 0, 0};
    const std::array<size_t, 3>* bestTriangle = nullptr;
    double bestLeast = -std::numeric_limits<double>::max();
    static const auto triangles = Triangles();
    for (const auto& t : triangles) {
        const Weights w = WeightsIn(screen[t[0]], screen[t[1]], screen[t[2]], at);
        const double least = std::min({w.a, w.b, w.c});
        if (least > bestLeast + 1e-12) {
            bestLeast = least;
            best = w;
            bestTriangle = &t;
        }
    }
    const auto& t = *bestTriangle;
    return {best.a * frame[t[0]].x + best.b * frame[t[1]].x + best.c * frame[t[2]].x,
            best.a * frame[t[0]].y + best.b * frame[t[1]].y + best.c * frame[t[2]].y};
}

// Solves the 3 x 3 normal equations m * v = r; false when they are singular.
bool Solve3(std::array<std::array<double, 3>, 3> m, std::array<double, 3>& r) {
    for (size_t col = 0; col < 3; ++col) {
        size_t pivot = col;
        for (size_t row = col + 1; row < 3; ++row)
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
        if (std::fabs(m[pivot][col]) < 1e-9) return false;
        std::swap(m[col], m[pivot]);
        std::swap(r[col], r[pivot]);
        for (size_t row = 0; row < 3; ++row) {
            if (row == col) continue;
            const double f = m[row][col] / m[col][col];
            for (size_t k = col; k < 3; ++k) m[row][k] -= f * m[col][k];
            r[row] -= f * r[col];
        }
    }
    for (size_t i = 0; i < 3; ++i) r[i] /= m[i][i];
    return true;
}

// Whether some three of the taken targets span a triangle (not all on one line of the screen).
bool SpanAnArea(const MeasuredTargets& measured) {
    constexpr double kLeastArea = 1e-3;  // of the screen: the targets are a third of it apart at least
    for (size_t i = 0; i < MeasuredTargets::kCount; ++i)
        for (size_t j = i + 1; j < MeasuredTargets::kCount; ++j)
            for (size_t k = j + 1; k < MeasuredTargets::kCount; ++k) {
                if (!measured.frame[i] || !measured.frame[j] || !measured.frame[k]) continue;
                const PlanePoint a = measured.screen[i], b = measured.screen[j], c = measured.screen[k];
                if (std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) > kLeastArea) return true;
            }
    return false;
}

bool InRange(PlanePoint p) { return p.x >= 0 && p.x <= kRange && p.y >= 0 && p.y <= kRange; }

uint16_t Rounded(double v) { return static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, kRange))); }

// The nearest value of the given parity (1 odd, 0 even) within the range: the mark of an inset-grid table.
uint16_t RoundedWithParity(double v, long parity) {
    const double clamped = std::clamp(v, 0.0, kRange);
    long rounded = std::lround(clamped);
    if (rounded % 2 != parity) rounded += clamped >= rounded ? 1 : -1;
    if (rounded < 0) rounded += 2;
    if (rounded > 65535) rounded -= 2;
    return static_cast<uint16_t>(rounded);
}

}  // namespace

std::optional<AffineFit> FitAffine(const MeasuredTargets& measured) {
    std::array<std::array<double, 3>, 3> normal{};
    std::array<double, 3> rx{}, ry{};
    size_t taken = 0;
    for (size_t i = 0; i < MeasuredTargets::kCount; ++i) {
        if (!measured.frame[i]) continue;
        ++taken;
        const double s[3] = {measured.screen[i].x, measured.screen[i].y, 1};
        for (size_t r = 0; r < 3; ++r) {
            for (size_t c = 0; c < 3; ++c) normal[r][c] += s[r] * s[c];
            rx[r] += s[r] * measured.frame[i]->x;
            ry[r] += s[r] * measured.frame[i]->y;
        }
    }
    if (taken < 3 || !SpanAnArea(measured) || !Solve3(normal, rx) || !Solve3(normal, ry)) return std::nullopt;
    return AffineFit{rx[0], rx[1], rx[2], ry[0], ry[1], ry[2]};
}

std::optional<protocol::PointCalibrationItem> BuildCalibrationTable(const MeasuredTargets& measured) {
    const std::optional<AffineFit> fit = FitAffine(measured);
    if (!fit) return std::nullopt;
    std::array<PlanePoint, 9> frame{};
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = measured.frame[i] ? *measured.frame[i] : fit->At(measured.screen[i]);

    auto nodes = [&](bool inset) {
        std::array<PlanePoint, 9> at{};
        for (size_t i = 0; i < at.size(); ++i)
            at[i] = FramePositionOf(measured.screen, frame,
                                    {protocol::GridNodePosition(i % kColumns, inset),
                                     protocol::GridNodePosition(i / kColumns, inset)});
        return at;
    };
    protocol::PointCalibrationItem table;
    const std::array<PlanePoint, 9> corners = nodes(false);
    if (std::all_of(corners.begin(), corners.end(), InRange)) {
        for (size_t i = 0; i < corners.size(); ++i) table.points[i] = {Rounded(corners[i].x), Rounded(corners[i].y)};
        // Measured values that happen to carry the inset mark: one unit on the centre changes nothing that
        // can be seen.
        if (protocol::IsInsetGridTable(table)) table.points[4].x ^= 1u;
        return table;
    }
    const std::array<PlanePoint, 9> inset = nodes(true);
    for (size_t i = 0; i < inset.size(); ++i)
        table.points[i] = {RoundedWithParity(inset[i].x, 1), RoundedWithParity(inset[i].y, 0)};
    return table;
}

}  // namespace skyplate::frame::calib
