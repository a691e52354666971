/*
 * Runs RotateTouch on one record for each angle in the table. 90 and 1 give the same result, as do
 * 270 and 3, and 180 and 2, while 0 and 45 leave the point where it was. Quarter turns swap width
 * and height, and the identifier is never touched.
 */
#include <gtest/gtest.h>

#include "SkyPlateService/engine/RotateTouch.h"

namespace skyplate::service::engine {
namespace {

TEST(RotateTouch, TurnsToTheDisplayOrientation) {
    struct Case {
        int angle;
        float x, y;
        bool swapped;
    };
    const Case cases[] = {
        {90, 0.25f, 0.25f, true},   {1, 0.25f, 0.25f, true},  {270, 0.75f, 0.75f, true}, {3, 0.75f, 0.75f, true},
        {180, 0.75f, 0.25f, false}, {2, 0.75f, 0.25f, false}, {0, 0.25f, 0.75f, false},  {45, 0.25f, 0.75f, false},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so no rotation builds on the one before it.
        TouchRecord record{0.25f, 0.75f, 0.1f, 0.2f, 0.02f, 7};
        RotateTouch(record, c.angle);
        EXPECT_FLOAT_EQ(record.x, c.x) << c.angle;
        EXPECT_FLOAT_EQ(record.y, c.y) << c.angle;
        EXPECT_FLOAT_EQ(record.width, c.swapped ? 0.2f : 0.1f) << c.angle;
        EXPECT_FLOAT_EQ(record.height, c.swapped ? 0.1f : 0.2f) << c.angle;
        EXPECT_EQ(record.identifier, 7);
    }
}

}  // namespace
}  // namespace skyplate::service::engine
