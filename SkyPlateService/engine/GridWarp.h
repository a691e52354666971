#pragma once
// The frame's point calibration: a grid of target nodes over the unit square, whose source nodes are the
// positions the frame measured for them (in 1/65535 units of the active area). A point is mapped through
// the triangle of source nodes that holds it; a point outside the grid slides onto the nearest border edge.
// A table of the inset grid (Protocol/PointCalibrationGrid.h: x odd, y even) puts the target nodes a tenth
// inside the unit square and maps a point outside the grid with its nearest triangle's mapping, continued.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace skyplate::service::engine {

class GridWarp {
public:
    static constexpr float kSourceRange = 65535.0f;

    struct Point {
        float x = 0;
        float y = 0;
    };

    // A regular grid: columns x rows cells, source nodes evenly over 0..65535, target nodes over 0..1.
    GridWarp(uint32_t columns, uint32_t rows);

    // Replaces the source nodes by the measured points, node i being column i mod (columns + 1) and row
    // i div (columns + 1). False, logged and nothing changed, unless exactly one point per node is given
    // and every triangle keeps an area (a flat triangle maps nothing and would divide by zero). Points of an
    // inset-grid table move the target nodes onto the inset grid.
    bool Fit(const Point* points, size_t count);

    // Maps a point in source units to target units. False, with x = y = 0, when the point lies outside the
    // grid and no border edge is within 65535 source units.
    bool Map(float& x, float& y) const;

    size_t NodeCount() const { return targetNodes_.size(); }
    const std::vector<Point>& TargetNodes() const { return targetNodes_; }
    const std::vector<Point>& SourceNodes() const { return sourceNodes_; }

private:
    struct Edge {
        uint32_t from;
        uint32_t to;
    };

    void PlaceTargetNodes(float margin);
    void BuildTriangles();
    void BuildBorderEdges();
    bool MapInTriangle(size_t first, double x, double y, float& outX, float& outY) const;
    bool MapOntoBorder(double x, double y, float& outX, float& outY) const;
    void MapByNearestTriangle(double x, double y, float& outX, float& outY) const;
    double TriangleArea(size_t first) const;

    uint32_t columns_;
    uint32_t rows_;
    uint32_t sourceWidth_ = 65535;
    uint32_t sourceHeight_ = 65535;
    float targetLeft_ = 0, targetTop_ = 0, targetRight_ = 1, targetBottom_ = 1;
    std::vector<Point> targetNodes_;
    std::vector<Point> sourceNodes_;
    std::vector<uint32_t> triangles_;  // three node indexes per triangle, two triangles per cell
    std::vector<Edge> borderEdges_;    // top, bottom (horizontal), then left, right (vertical)
    bool extrapolate_ = false;         // an inset grid: points outside it are continued, not slid
};

}  // namespace skyplate::service::engine
