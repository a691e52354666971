/*
 * Checks how a set-up context maps touch coordinates through its calibration. Map folds
 * MapThroughCalibration's flag and out-values into one result. Each test starts from a fixture
 * context whose calibration begins as the identity. The cases cover scaling out, points outside
 * the mapped area, corners whose diagonals cannot cross, and the legacy call.
 */
#include "Tessellor/src/internal.h"
#include "Tessellor/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace tessellor::test {
namespace {

struct Mapped {
    bool inside;
    float x, y;
};

// Value-initialised, so x and y start at zero before MapThroughCalibration writes them; its return
// value becomes inside.
Mapped Map(const ScreenContext& ctx, float x, float y) {
    Mapped m{};
    m.inside = MapThroughCalibration(ctx, x, y, &m.x, &m.y);
    return m;
}

class Calibration : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so a calibration set in one test never carries
    // into the next.
    ContextPtr ctx_ = SetUpContext({21.5f, 92, 52, 5, 5, 4, 4}, 1, 1);
};

TEST_F(Calibration, SetUpMapsTheUnitSquareOntoItself) {
    EXPECT_TRUE(CalibrationActive(*ctx_));
    EXPECT_FLOAT_EQ(+ctx_->calibCentre[0], 0.5f);
    EXPECT_FLOAT_EQ(+ctx_->calibCentre[1], 0.5f);
    // 0.125 is exact in binary, so the sums reach 1.0 exactly and the 9 by 9 grid includes both
    // edges.
    for (float x = 0.0f; x <= 1.0f; x += 0.125f) {
        for (float y = 0.0f; y <= 1.0f; y += 0.125f) {
            const Mapped m = Map(*ctx_, x, y);
            ASSERT_TRUE(m.inside) << x << "," << y;
            EXPECT_NEAR(m.x, x, 1e-6) << x << "," << y;
            EXPECT_NEAR(m.y, y, 1e-6) << x << "," << y;
        }
    }
}

TEST_F(Calibration, InnerCornersScaleOutToTheUnitSquare) {
    SkyplateScreenCalibrationEx(ctx_.get(), 0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.9f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.9f,
                                0.9f, 0.9f, 0.9f, 0.1f);
    EXPECT_FLOAT_EQ(+ctx_->calibCentre[0], 0.5f);
    EXPECT_FLOAT_EQ(+ctx_->calibCentre[1], 0.5f);
    // a = b = 1.25: the touch corners move out to the unit square.
    const float expected[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    // The six sources form two triangles of three corners each, sharing the edge from (1,0) to
    // (0,1).
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(+ctx_->calibSource[i][0], expected[i][0], 1e-6) << "source " << i;
        EXPECT_NEAR(+ctx_->calibSource[i][1], expected[i][1], 1e-6) << "source " << i;
    }
    const Mapped centre = Map(*ctx_, 0.5f, 0.5f);
    EXPECT_TRUE(centre.inside);
    EXPECT_NEAR(centre.x, 0.5f, 1e-6);
    EXPECT_NEAR(centre.y, 0.5f, 1e-6);
}

TEST_F(Calibration, PointsOutsideBothTrianglesGiveMinusOne) {
    // A skewed quadrilateral: the touch corners of the right side lie further in.
    SkyplateScreenCalibrationEx(ctx_.get(), 0, 0, 0, 1, 1, 1, 1, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.8f, 0.9f, 0.8f, 0.1f);
    // The right touch corners sit at x = 0.8, so x = 1.0 lies beyond them; the other two points
    // fall outside the unit square.
    for (const auto& point : {std::pair{1.0f, 0.5f}, std::pair{-0.1f, 0.5f}, std::pair{0.5f, 1.2f}}) {
        const Mapped m = Map(*ctx_, point.first, point.second);
        EXPECT_FALSE(m.inside) << point.first << "," << point.second;
        EXPECT_EQ(m.x, -1.0f);
        EXPECT_EQ(m.y, -1.0f);
    }
    // The measured corners themselves map to the display corners.
    const Mapped corner = Map(*ctx_, 0.8f, 0.9f);
    ASSERT_TRUE(corner.inside);
    EXPECT_NEAR(corner.x, 1.0f, 1e-5);
    EXPECT_NEAR(corner.y, 1.0f, 1e-5);
}

TEST_F(Calibration, DegenerateTouchPointsLeaveTheCentreAtZero) {
    // Diagonals parallel to each other cannot cross.
    SkyplateScreenCalibrationEx(ctx_.get(), 0, 0, 0, 1, 1, 1, 1, 0, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 2.0f);
    // Setup had left the centre at 0.5, so these zeros show that the degenerate call cleared it.
    EXPECT_EQ(+ctx_->calibCentre[0], 0.0f);
    EXPECT_EQ(+ctx_->calibCentre[1], 0.0f);
    EXPECT_FALSE(CalibrationActive(*ctx_));
}

TEST_F(Calibration, LegacyCalibrationStoresPointsAndScales) {
    // The test checks only the fifth stored value, 0.25, and the two scales.
    EXPECT_EQ(SkyplateScreenCalibration(ctx_.get(), 0.0f, 0.0f, 1.0f, 1.0f, 0.25f, 0.5f, 0.75f, 1.0f), 1);
    EXPECT_FLOAT_EQ(+ctx_->legacyPoints[4], 0.25f);
    EXPECT_FLOAT_EQ(+ctx_->scaleX, 2.0f);
    EXPECT_FLOAT_EQ(+ctx_->scaleY, 2.0f);
}

}  // namespace
}  // namespace tessellor::test
