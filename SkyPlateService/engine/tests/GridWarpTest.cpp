// The point calibration grid: the regular grid, a fitted calibration, the border fallback and bad points.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace skyplate::service::engine
