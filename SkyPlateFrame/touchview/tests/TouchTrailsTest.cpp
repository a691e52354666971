// What the touch view keeps to draw: trails that reach a second back, ended touches that fade out.
#include <gtest/gtest.h>

#include "SkyPlateFrame/touchview/TouchTrails.h"

namespace skyplate::frame::touchview {
namespace {

ZelSource::ZelTUIOTouchList Touches(std::initializer_list<ZelSource::ZelTUIOTouch_Ele> touches) {
    ZelSource::ZelTUIOTouchList list;
    for (const auto& t : touches) list.Add(t);
    return list;
}

TEST(TouchTrails, TrailsReachOneSecondBackAndEndedTouchesFadeOut) {
    TouchTrails trails;
    for (int i = 0; i <= 16; ++i)  // finger 7 moving right for two seconds, finger 8 still
        trails.Update(Touches({{7, 0.1f + 0.01f * i, 0.5f, 0, 0, 0, 0.02f, 0.03f}, {8, 0.9f, 0.9f}}), 10.0 + 0.125 * i);
    auto traces = trails.Snapshot(12.0);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0].id, 7);
    EXPECT_FLOAT_EQ(traces[0].x, 0.26f);
    EXPECT_FLOAT_EQ(traces[0].width, 0.02f);
    EXPECT_EQ(traces[0].trail.size(), 9u);  // 11.0 .. 12.0
    EXPECT_FLOAT_EQ(traces[0].trail.back().x, 0.26f);
    EXPECT_DOUBLE_EQ(traces[0].fade, 1.0);

    // Finger 7 lifts at 12.125: drawn fading, its trail kept; gone a second later.
    trails.Update(Touches({{8, 0.9f, 0.9f}}), 12.125);
    traces = trails.Snapshot(12.625);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_FALSE(traces[0].down);
    EXPECT_NEAR(traces[0].fade, 0.5, 1e-9);
    EXPECT_EQ(traces[0].trail.size(), 9u);
    EXPECT_TRUE(traces[1].down);
    // A still finger keeps one trail point, where it is.
    traces = trails.Snapshot(13.25);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].trail.size(), 1u);

    // The identifier comes back: a new touch with a trail of its own.
    trails.Update(Touches({{7, 0.5f, 0.5f}}), 13.375);
    traces = trails.Snapshot(13.5);
    ASSERT_EQ(traces.size(), 2u);  // finger 8 ended with this packet: it fades
    EXPECT_EQ(traces[0].id, 7);
    EXPECT_TRUE(traces[0].down);
    EXPECT_EQ(traces[0].trail.size(), 1u);
    EXPECT_FALSE(traces[1].down);
    EXPECT_EQ(trails.Packets(), 19u);
}

}  // namespace
}  // namespace skyplate::frame::touchview
