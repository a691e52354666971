/*
 * Maps source points into the unit square with a piecewise-affine warp over a grid of cells, each
 * cut into two triangles. The constructor spreads source nodes evenly over the source area and
 * target nodes over the unit square. Fit replaces the source nodes with calibration points and
 * rejects any that leave a flat triangle. For inset grids, Fit also pulls the target nodes in by a
 * margin. Map first looks for a containing triangle. Failing that, it extrapolates from the
 * nearest triangle (inset grids only) or projects onto a crossed border edge; otherwise it yields
 * (0, 0) and false.
 */
#include "SkyPlateService/engine/GridWarp.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Protocol/PointCalibrationGrid.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::engine {

namespace {

struct Vec {
    double x;
    double y;
};

Vec ToVec(const GridWarp::Point& p) { return {p.x, p.y}; }

// Which side of the line E-F a point lies on (the sign), 0 on the line.
double SideOf(Vec z, Vec e, Vec f) { return (z.y - e.y) * (f.x - e.x) - (z.x - e.x) * (f.y - e.y); }

// P lies on the same side of the line E-F as Q, or on it.
bool SameSide(Vec p, Vec q, Vec e, Vec f) { return SideOf(q, e, f) * SideOf(p, e, f) >= 0; }

bool InTriangle(Vec p, Vec a, Vec b, Vec c) {
    return SameSide(p, a, b, c) && SameSide(p, b, a, c) && SameSide(p, c, a, b);
}

double Distance(Vec a, Vec b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Twice the signed area of the triangle: the denominator of its barycentric weights.
double Determinant(Vec n0, Vec n1, Vec n2) { return (n0.y - n2.y) * (n0.x - n1.x) - (n0.x - n2.x) * (n0.y - n1.y); }

float Clamp01(double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); }

// The points of a table written for the inset grid: whole numbers, every x odd and every y even
// (Protocol/PointCalibrationGrid.h).
bool AreInsetGridPoints(const GridWarp::Point* points, size_t count) {
    // A point such as (3, 4) qualifies, and (2, 4) does not. A negative odd x gives an fmod of -1,
    // so it fails too.
    auto whole = [](float v) { return v == std::floor(v); };
    for (size_t i = 0; i < count; ++i)
        if (!whole(points[i].x) || !whole(points[i].y) || std::fmod(points[i].x, 2.0f) != 1.0f ||
            std::fmod(points[i].y, 2.0f) != 0.0f)
            return false;
    // An empty table is never an inset grid.
    return count > 0;
}

// Barycentric weights of (x, y) in the triangle n0, n1, n2 (negative outside), in the order a, b, c.
struct Weights {
    double a, b, c;
};
Weights WeightsIn(Vec n0, Vec n1, Vec n2, double x, double y) {
    // At node n0 this gives a = 1 and b = 0, so c = 0. The weights therefore return n0's target
    // exactly at n0.
    const double v = Determinant(n0, n1, n2);
    const double b = ((n0.y - n2.y) * (n0.x - x) - (n0.x - n2.x) * (n0.y - y)) / v;
    const double a = ((y - n2.y) * (x - n1.x) - (y - n1.y) * (x - n2.x)) / v;
    return {a, b, 1 - a - b};
}

}  // namespace

// Taking at least one column and row keeps the divisions defined. Node (k, j) sits at index j *
// (columns_ + 1) + k, so a 2 x 2 grid has 9 nodes.
GridWarp::GridWarp(uint32_t columns, uint32_t rows) : columns_(std::max(columns, 1u)), rows_(std::max(rows, 1u)) {
    PlaceTargetNodes(0);
    for (uint32_t j = 0; j <= rows_; ++j)
        for (uint32_t k = 0; k <= columns_; ++k)
            sourceNodes_.push_back(
                {static_cast<float>(k) * sourceWidth_ / columns_, static_cast<float>(j) * sourceHeight_ / rows_});
    BuildTriangles();
    BuildBorderEdges();
}

void GridWarp::PlaceTargetNodes(float margin) {
    // A margin m places the target grid over [m, 1 - m] on both axes.
    targetLeft_ = targetTop_ = margin;
    targetRight_ = targetBottom_ = 1 - margin;
    targetNodes_.clear();
    for (uint32_t j = 0; j <= rows_; ++j)
        for (uint32_t k = 0; k <= columns_; ++k)
            targetNodes_.push_back({targetLeft_ + k * (targetRight_ - targetLeft_) / columns_,
                                    targetTop_ + j * (targetBottom_ - targetTop_) / rows_});
}

void GridWarp::BuildTriangles() {
    const uint32_t w = columns_ + 1;
    // Each cell is cut along the diagonal from its upper-right to its lower-left node.
    for (uint32_t j = 0; j < rows_; ++j) {
        for (uint32_t k = 0; k < columns_; ++k) {
            const uint32_t upperLeft = j * w + k;
            const uint32_t lowerLeft = (j + 1) * w + k;
            // With columns_ = 2 (w = 3), the first cell gives triangles 0, 1, 3 and 1, 4, 3.
            // Triangles are stored as flat triples addressed by the index of their first entry.
            triangles_.insert(triangles_.end(), {upperLeft, upperLeft + 1, lowerLeft});
            triangles_.insert(triangles_.end(), {upperLeft + 1, lowerLeft + 1, lowerLeft});
        }
    }
}

void GridWarp::BuildBorderEdges() {
    const uint32_t w = columns_ + 1;
    // The edge order is top, bottom, left, right, and MapOntoBorder relies on it: the first 2 *
    // columns_ edges are horizontal.
    for (uint32_t k = 0; k < columns_; ++k) borderEdges_.push_back({k, k + 1});
    for (uint32_t k = 0; k < columns_; ++k) borderEdges_.push_back({rows_ * w + k, rows_ * w + k + 1});
    for (uint32_t j = 0; j < rows_; ++j) borderEdges_.push_back({j * w, (j + 1) * w});
    for (uint32_t j = 0; j < rows_; ++j) borderEdges_.push_back({j * w + w - 1, (j + 1) * w + w - 1});
}

double GridWarp::TriangleArea(size_t first) const {
    const Vec n0 = ToVec(sourceNodes_[triangles_[first]]);
    const Vec n1 = ToVec(sourceNodes_[triangles_[first + 1]]);
    const Vec n2 = ToVec(sourceNodes_[triangles_[first + 2]]);
    // The area is signed, so callers take its absolute value.
    return Determinant(n0, n1, n2) / 2;
}

bool GridWarp::Fit(const Point* points, size_t count) {
    // The table must supply exactly one point per node.
    if (points == nullptr || count != sourceNodes_.size()) {
        ZEL_EXCEPTION(L"Point calibration needs %u points, %u given", static_cast<unsigned>(sourceNodes_.size()),
                      static_cast<unsigned>(points ? count : 0));
        return false;
    }
    std::vector<Point> previous = sourceNodes_;
    sourceNodes_.assign(points, points + count);
    // A flat triangle would make the barycentric denominator near zero. In that case the previous
    // nodes come back, and the margin and extrapolation stay as they were.
    for (size_t first = 0; first < triangles_.size(); first += 3) {
        // The threshold is half a square source unit.
        if (std::fabs(TriangleArea(first)) < 0.5) {  // below half a square source unit: flat
            ZEL_EXCEPTION(L"Point calibration rejected: the calibration points leave a flat triangle");
            sourceNodes_ = std::move(previous);
            return false;
        }
    }
    extrapolate_ = AreInsetGridPoints(points, count);
    // Target nodes are placed afresh only after a successful fit.
    PlaceTargetNodes(extrapolate_ ? static_cast<float>(protocol::kInsetGridMargin) : 0.0f);
    return true;
}

bool GridWarp::MapInTriangle(size_t first, double x, double y, float& outX, float& outY) const {
    const Vec n0 = ToVec(sourceNodes_[triangles_[first]]);
    const Vec n1 = ToVec(sourceNodes_[triangles_[first + 1]]);
    const Vec n2 = ToVec(sourceNodes_[triangles_[first + 2]]);
    // A point on a shared edge counts as inside both neighbours, and the first in order takes it.
    // Both neighbours give the same result there, because they share that edge's nodes.
    if (!InTriangle({x, y}, n0, n1, n2)) return false;
    const auto [a, b, c] = WeightsIn(n0, n1, n2, x, y);
    const Point& t0 = targetNodes_[triangles_[first]];
    const Point& t1 = targetNodes_[triangles_[first + 1]];
    const Point& t2 = targetNodes_[triangles_[first + 2]];
    outX = static_cast<float>(a * t0.x + b * t1.x + c * t2.x);
    outY = static_cast<float>(a * t0.y + b * t1.y + c * t2.y);
    return true;
}

bool GridWarp::MapOntoBorder(double x, double y, float& outX, float& outY) const {
    const Vec p{x, y};
    // The middle node (index 4 of 9 in a 2 x 2 grid) serves as an inside reference for telling
    // which side of each border edge is outside.
    const Vec centre = ToVec(sourceNodes_[(sourceNodes_.size() - 1) / 2]);
    const Edge* nearest = nullptr;
    double nearestSum = std::numeric_limits<double>::max();
    for (const Edge& edge : borderEdges_) {
        const Vec e = ToVec(sourceNodes_[edge.from]);
        const Vec f = ToVec(sourceNodes_[edge.to]);
        if (SameSide(p, centre, e, f)) continue;  // only edges that the point has crossed
        // Summing the distances to both ends favours the edge the point lies closest along. Sums
        // at or beyond kSourceRange count as too far away to map.
        const double sum = Distance(p, e) + Distance(p, f);
        if (sum < nearestSum) {
            nearestSum = sum;
            nearest = &edge;
        }
    }
    if (nearest == nullptr || nearestSum >= kSourceRange) return false;
    const Vec e = ToVec(sourceNodes_[nearest->from]);
    const Vec f = ToVec(sourceNodes_[nearest->to]);
    const bool horizontal = nearest - borderEdges_.data() < static_cast<std::ptrdiff_t>(2 * columns_);
    const double span = horizontal ? f.x - e.x : f.y - e.y;
    // g is the fraction along the edge: a point halfway between e and f gives 0.5. It can fall
    // outside 0 to 1, which is why the result is clamped.
    const double g = span == 0 ? 0 : (horizontal ? x - e.x : y - e.y) / span;
    const Point& te = targetNodes_[nearest->from];
    const Point& tf = targetNodes_[nearest->to];
    outX = Clamp01(te.x + g * (tf.x - te.x));
    outY = Clamp01(te.y + g * (tf.y - te.y));
    return true;
}

// The triangle that the point lies least far outside of (its smallest weight is the largest), its affine
// mapping continued to the point; the result is held inside the unit square.
void GridWarp::MapByNearestTriangle(double x, double y, float& outX, float& outY) const {
    Weights best{0, 0, 0};
    size_t bestFirst = 0;
    // Starting at the lowest double makes the first triangle always a candidate, so bestFirst
    // always names a real triangle.
    double bestLeast = -std::numeric_limits<double>::max();
    for (size_t first = 0; first < triangles_.size(); first += 3) {
        const Weights w = WeightsIn(ToVec(sourceNodes_[triangles_[first]]), ToVec(sourceNodes_[triangles_[first + 1]]),
                                    ToVec(sourceNodes_[triangles_[first + 2]]), x, y);
        const double least = std::min({w.a, w.b, w.c});
        // Inside a triangle every weight is at least 0. Outside it, the triangle whose most
        // negative weight is nearest zero wins.
        if (least > bestLeast) {
            bestLeast = least;
            best = w;
            bestFirst = first;
        }
    }
    const Point& t0 = targetNodes_[triangles_[bestFirst]];
    const Point& t1 = targetNodes_[triangles_[bestFirst + 1]];
    const Point& t2 = targetNodes_[triangles_[bestFirst + 2]];
    outX = Clamp01(best.a * t0.x + best.b * t1.x + best.c * t2.x);
    outY = Clamp01(best.a * t0.y + best.b * t1.y + best.c * t2.y);
}

bool GridWarp::Map(float& x, float& y) const {
    float mappedX = 0, mappedY = 0;
    bool mapped = false;
    // The search stops at the first containing triangle.
    for (size_t first = 0; first < triangles_.size() && !mapped; first += 3)
        mapped = MapInTriangle(first, x, y, mappedX, mappedY);
    if (!mapped && extrapolate_) {
        MapByNearestTriangle(x, y, mappedX, mappedY);
        mapped = true;
    }
    if (!mapped) mapped = MapOntoBorder(x, y, mappedX, mappedY);
    // When nothing maps the point, the coordinates are overwritten with 0 rather than left
    // unchanged.
    x = mapped ? mappedX : 0;
    y = mapped ? mappedY : 0;
    return mapped;
}

}  // namespace skyplate::service::engine
