// The point calibration grid: the regular grid, a fitted calibration, the border fallback and bad points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SkyPlateService/engine/GridWarp.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"

namespace skyplate::service::engine {
namespace {

constexpr float kRange = GridWarp::kSourceRange;

// Where a frame whose active area starts at 10 % and spans 80 % of its beams measures the nine targets.
std::vector<GridWarp::Point> InsetCalibration() {
    std::vector<GridWarp::Point> points;
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) points.push_back({kRange * (0.1f + 0.4f * k), kRange * (0.1f + 0.4f * j)});
    return points;
}

TEST(GridWarp, RegularGridMapsSourceUnitsToFractions) {
    GridWarp warp(2, 2);
    const float points[][2] = {{0, 0},         {65535, 65535}, {32767.5f, 32767.5f}, {1000, 64000},
                               {50000, 12000}, {20000, 40000}, {65535, 0},           {10, 32767.5f}};
    for (const auto& p : points) {
        float x = p[0], y = p[1];
        ASSERT_TRUE(warp.Map(x, y)) << p[0] << "," << p[1];
        EXPECT_NEAR(x, p[0] / kRange, 1e-5) << p[0] << "," << p[1];
        EXPECT_NEAR(y, p[1] / kRange, 1e-5) << p[0] << "," << p[1];
    }
}

TEST(GridWarp, PointJustOutsideTheLeftBorderSlidesOntoTheLeftEdge) {
    GridWarp warp(2, 2);
    float x = -100, y = 30000;
    ASSERT_TRUE(warp.Map(x, y));
    EXPECT_EQ(x, 0.0f);
    EXPECT_NEAR(y, 30000 / kRange, 1e-5);

    x = 40000, y = 65600;  // just below the bottom border, on its right half
    ASSERT_TRUE(warp.Map(x, y));
    EXPECT_NEAR(x, 40000 / kRange, 1e-5);
    EXPECT_EQ(y, 1.0f);
}

TEST(GridWarp, PointFarFromEveryBorderEdgeIsNotMapped) {
    GridWarp warp(2, 2);
    float x = -70000, y = 30000;
    EXPECT_FALSE(warp.Map(x, y));
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
}

TEST(GridWarp, FittedCalibrationMapsMeasuredPositionsOntoTheTargets) {
    GridWarp warp(2, 2);
    const std::vector<GridWarp::Point> measured = InsetCalibration();
    ASSERT_TRUE(warp.Fit(measured.data(), measured.size()));
    for (size_t i = 0; i < measured.size(); ++i) {
        float x = measured[i].x, y = measured[i].y;
        ASSERT_TRUE(warp.Map(x, y));
        EXPECT_NEAR(x, warp.TargetNodes()[i].x, 1e-5);
        EXPECT_NEAR(y, warp.TargetNodes()[i].y, 1e-5);
    }
    float x = kRange * 0.3f, y = kRange * 0.62f;  // inside: (0.3 - 0.1) / 0.8, (0.62 - 0.1) / 0.8
    ASSERT_TRUE(warp.Map(x, y));
    EXPECT_NEAR(x, 0.25f, 1e-4);
    EXPECT_NEAR(y, 0.65f, 1e-4);
    x = kRange * 0.05f, y = kRange * 0.5f;  // in the margin left of the calibrated area
    ASSERT_TRUE(warp.Map(x, y));
    EXPECT_EQ(x, 0.0f);
    EXPECT_NEAR(y, 0.5f, 1e-4);
}

TEST(GridWarp, FitRefusesAWrongCountOrFlatPointsAndKeepsItsMapping) {
    tests::LogCapture log;
    GridWarp warp(2, 2);
    const std::vector<GridWarp::Point> measured = InsetCalibration();
    EXPECT_FALSE(warp.Fit(measured.data(), 8));
    EXPECT_FALSE(warp.Fit(nullptr, 9));
    const std::vector<GridWarp::Point> flat(9, GridWarp::Point{1000, 1000});
    EXPECT_FALSE(warp.Fit(flat.data(), flat.size()));
    std::vector<GridWarp::Point> collinear = measured;
    for (auto& p : collinear) p.y = p.x;  // every node on the diagonal
    EXPECT_FALSE(warp.Fit(collinear.data(), collinear.size()));
    EXPECT_EQ(log.Count("Point calibration"), 4);

    float x = 30000, y = 20000;  // still the regular grid
    ASSERT_TRUE(warp.Map(x, y));
    EXPECT_NEAR(x, 30000 / kRange, 1e-5);
    EXPECT_NEAR(y, 20000 / kRange, 1e-5);
}

// A frame shifted, scaled beyond the screen and turned: where it reports screen point (x, y), in source units.
GridWarp::Point MisalignedFrame(double x, double y) {
    const double angle = 2.0 * 3.14159265358979 / 180, dx = 1.05 * (x - 0.5), dy = 1.04 * (y - 0.5);
    return {float(kRange * (0.5 + dx * std::cos(angle) - dy * std::sin(angle) + 0.015)),
            float(kRange * (0.5 + dx * std::sin(angle) + dy * std::cos(angle) - 0.02))};
}

TEST(GridWarp, InsetGridTableContinuesItsMappingToTheFramesEdges) {
    // The table of the inset grid: the frame's positions of the nodes at 0.1, 0.5 and 0.9, x odd and y even.
    std::vector<GridWarp::Point> nodes;
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
            const GridWarp::Point p = MisalignedFrame(0.1 + 0.4 * k, 0.1 + 0.4 * j);
            nodes.push_back({float(int(p.x) | 1), float(int(p.y) & ~1)});
        }
    GridWarp warp(2, 2);
    ASSERT_TRUE(warp.Fit(nodes.data(), nodes.size()));
    EXPECT_NEAR(warp.TargetNodes()[0].x, 0.1f, 1e-6);
    // Inside the grid, in the band outside it and at the screen's corners (where the frame still reports).
    const double places[][2] = {{0.5, 0.5}, {0.3, 0.7}, {0.05, 0.5}, {0.97, 0.04}, {0.02, 0.98}, {0.96, 0.97}};
    for (const auto& place : places) {
        GridWarp::Point p = MisalignedFrame(place[0], place[1]);
        ASSERT_TRUE(warp.Map(p.x, p.y));
        EXPECT_NEAR(p.x, place[0], 1e-4) << place[0] << "," << place[1];
        EXPECT_NEAR(p.y, place[1], 1e-4) << place[0] << "," << place[1];
    }
    // Beyond the screen: held at its edge.
    GridWarp::Point beyond = MisalignedFrame(1.2, -0.2);
    ASSERT_TRUE(warp.Map(beyond.x, beyond.y));
    EXPECT_EQ(beyond.x, 1.0f);
    EXPECT_EQ(beyond.y, 0.0f);

    // One x even: a table of the corner grid again, whose nodes are the screen's edges.
    nodes[4].x += 1;
    ASSERT_TRUE(warp.Fit(nodes.data(), nodes.size()));
    EXPECT_EQ(warp.TargetNodes()[0].x, 0.0f);
}

}  // namespace
}  // namespace skyplate::service::engine
