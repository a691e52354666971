// Tracking: identities, minimum age and miss limit, the jump limit, the
// corner hold, the jitter freeze and the two-touch rule, with fingers of the
// beam model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Tessellor/model/tests/ScreenHelpers.h"

namespace tessellor::model {
namespace {

using testing::Hold;
using testing::OffsetMm;

const Finger kCentre{{0.5, 0.5}, 10.0};
const Finger kLeft{{0.25, 0.4}, 10.0};
const Finger kRight{{0.75, 0.6}, 10.0};
const Finger kThird{{0.5, 0.8}, 10.0};

std::vector<int> Ids(const ModelScreen& screen) {
    std::vector<int> ids;
    for (const BlobRecord& t : screen.Touches()) ids.push_back(+t.id);
    return ids;
}

// Reported touches per scan for fingers present in scans [0, present) of `scans`.
std::vector<size_t> ReportedCounts(ModelScreen& screen, const std::vector<Finger>& fingers, int present, int scans) {
    std::vector<size_t> counts;
    for (int s = 0; s < scans; ++s) {
        screen.ScanWords(s < present ? fingers : std::vector<Finger>{});
        counts.push_back(screen.Touches().size());
    }
    return counts;
}

TEST(Tracking, NewTouchesWaitForTheMinimumAge) {
    struct Case {
        std::vector<Finger> fingers;
        int present;
        std::vector<size_t> reported;
    };
    const Case cases[] = {
        {{kCentre}, 1, {1, 1, 1, 1, 1, 0}},                // minimum age 1: reported at once
        {{kLeft, kRight}, 1, {0, 0, 0, 0, 0, 0}},          // minimum age 3: one scan is never reported
        {{kLeft, kRight}, 3, {0, 0, 2, 2, 2, 2}},          // reported from age 3
        {{kLeft, kRight, kThird}, 4, {0, 0, 0, 0, 0, 0}},  // minimum age 5
        {{kLeft, kRight, kThird}, 5, {0, 0, 0, 0, 3, 3}},
    };
    for (const Case& c : cases) {
        ModelScreen screen(codec::FrameModelNamed(kSmallFrame));
        EXPECT_EQ(ReportedCounts(screen, c.fingers, c.present, int(c.reported.size())), c.reported)
            << c.fingers.size() << " fingers for " << c.present << " scans";
    }
}

TEST(Tracking, LostTouchIsReportedUnmovedUntilTheMissLimit) {
    struct Case {
        bool fastFrame;
        int lingering;  // scans a lifted finger is still reported
    };
    // A 65-inch frame without the fast-frame flag uses the miss limit 3; with it, 5.
    for (const Case c : {Case{true, 4}, Case{false, 2}}) {
        ModelScreen screen(codec::FrameModelNamed(kLargeFrame));
        screen.context().fastFrame = c.fastFrame ? 1 : 0;
        Hold(screen, {kCentre}, 10);
        const BlobRecord held = screen.Touches().at(0);
        for (int s = 0; s < c.lingering; ++s) {
            screen.ScanWords({});
            const auto touches = screen.Touches();
            ASSERT_EQ(touches.size(), 1u) << "scan " << s << " after lifting";
            EXPECT_EQ(+touches[0].id, +held.id);
            EXPECT_EQ(+touches[0].x, +held.x);
            EXPECT_EQ(+touches[0].y, +held.y);
            EXPECT_EQ(+touches[0].vx, 0.0f);
        }
        screen.ScanWords({});
        EXPECT_TRUE(screen.Touches().empty());
    }
}

TEST(Tracking, IdentitiesCountUpWrapAndSkipThoseInUse) {
    ModelScreen screen(codec::FrameModelNamed(kSmallFrame));
    // A finger taps while `held` stay on the screen; returns the tap's identity.
    auto tap = [&screen](const std::vector<Finger>& held, const Finger& finger) {
        std::vector<Finger> fingers = held;
        fingers.push_back(finger);
        Hold(screen, fingers, 5);
        int id = -1;
        for (const BlobRecord& t : screen.Touches())
            if (screen.model().DistanceMm(finger.screen, {t.x, t.y}) < 5.0) id = t.id;
        Hold(screen, held, 6);
        return id;
    };
    for (int expected = 1; expected <= 47; ++expected) ASSERT_EQ(tap({}, kCentre), expected);
    EXPECT_EQ(tap({}, kCentre), 0) << "wraps from 47 to 0";
    EXPECT_EQ(tap({}, kCentre), 1);
    // Identity 2 stays in use while the counter comes round again.
    Hold(screen, {kLeft}, 1);
    ASSERT_EQ(Ids(screen), std::vector<int>{2});
    for (int expected = 3; expected <= 47; ++expected) ASSERT_EQ(tap({kLeft}, kRight), expected);
    EXPECT_EQ(tap({kLeft}, kRight), 0);
    EXPECT_EQ(tap({kLeft}, kRight), 1);
    EXPECT_EQ(tap({kLeft}, kRight), 3) << "2 is in use";
}

TEST(Tracking, JumpBeyondFiftyMillimetresStartsANewTouch) {
    struct Case {
        double jumpMm;
        bool sameIdentity;
    };
    for (const Case c : {Case{40.0, true}, Case{60.0, false}}) {
        ModelScreen screen(codec::FrameModelNamed(kLargeFrame));
        Hold(screen, {kCentre}, 20);
        const int id = screen.Touches().at(0).id;
        const Finger moved{OffsetMm(screen.model(), kCentre.screen, c.jumpMm, 0.0), 10.0};
        screen.ScanWords({moved});
        const auto touches = screen.Touches();
        const bool kept = std::any_of(touches.begin(), touches.end(),
                                      [&](const BlobRecord& t) { return t.id == id && t.missed == 0; });
        EXPECT_EQ(kept, c.sameIdentity) << c.jumpMm << " mm";
    }
}

TEST(Tracking, FiveHundredScansInTheCornerAskForCalibrationOnce) {
    ModelScreen screen(codec::FrameModelNamed(kSmallFrame));
    const BeamModel& model = screen.model();
    const Finger corner{OffsetMm(model, {1.0, 1.0}, -4.0, -4.0), 8.0};
    ::testing::internal::CaptureStderr();
    int requests = 0;
    for (int s = 1; s <= 999; ++s) {
        screen.ScanWords({corner});
        if (screen.context().enterCalibration) {
            EXPECT_EQ(s, 500);
            ++requests;
            screen.context().enterCalibration = 0;  // the service clears it after acting
        }
    }
    const std::string debugText = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(+screen.context().cornerHoldFrames, 499) << "the count restarted after the request";
    EXPECT_NE(debugText.find("enterClibration!"), std::string::npos);

    // Leaving the corner resets the count.
    screen.ScanWords({kCentre});
    EXPECT_EQ(+screen.context().cornerHoldFrames, 0);
}

TEST(Tracking, YoungTouchMovingLessThanSevenMillimetresReportsNoVelocity) {
    struct Case {
        int heldScans;  // age of the touch before it moves
        double stepMm;  // movement per scan
        bool frozen;
    };
    const Case cases[] = {{10, 2.0, true}, {10, 4.0, true}, {10, 10.0, false}, {250, 3.0, false}};
    for (const Case& c : cases) {
        ModelScreen screen(codec::FrameModelNamed(kLargeFrame));
        const BeamModel& model = screen.model();
        Hold(screen, {kCentre}, c.heldScans);
        const BlobRecord before = screen.Touches().at(0);
        for (int s = 1; s <= 4; ++s) {
            screen.ScanWords({{OffsetMm(model, kCentre.screen, c.stepMm * s, 0.0), 10.0}});
            const BlobRecord t = screen.Touches().at(0);
            ASSERT_EQ(+t.id, +before.id);
            EXPECT_EQ(t.vx == 0.0f && t.vy == 0.0f, c.frozen)
                << "age " << c.heldScans << ", " << c.stepMm << " mm per scan, scan " << s;
        }
        EXPECT_GT(+screen.Touches().at(0).x, +before.x) << "the touch still follows the finger";
    }
}

TEST(Tracking, OneBlobAfterTwoCloseTouchesContinuesTheOlderOne) {
    ModelScreen screen(codec::FrameModelNamed(kSmallFrame));
    const BeamModel& model = screen.model();
    const Finger older{{0.5, 0.5}, 8.0};
    // 12 mm apart: within five LED pitches, so both are one touch splitting.
    const Finger younger{OffsetMm(model, older.screen, 12.0, 0.0), 8.0};
    Hold(screen, {older}, 20);
    const int olderId = screen.Touches().at(0).id;
    Hold(screen, {older, younger}, 3);
    ASSERT_EQ(+screen.context().trackedCount, 2);
    // Only the younger finger stays: its blob is nearer to the younger touch
    // but continues the older one.
    screen.ScanWords({younger});
    const auto touches = screen.Touches();
    const bool olderContinues = std::any_of(touches.begin(), touches.end(),
                                            [&](const BlobRecord& t) { return t.id == olderId && t.missed == 0; });
    EXPECT_TRUE(olderContinues);
}

TEST(Tracking, OutputIsOrderedOldestFirst) {
    ModelScreen screen(codec::FrameModelNamed(kSmallFrame));
    Hold(screen, {kRight}, 10);
    Hold(screen, {kLeft, kRight}, 5);
    Hold(screen, {kThird, kLeft, kRight}, 8);
    const auto touches = screen.Touches();
    ASSERT_EQ(touches.size(), 3u);
    EXPECT_TRUE(std::is_sorted(touches.begin(), touches.end(),
                               [](const BlobRecord& a, const BlobRecord& b) { return a.age > b.age; }));
    EXPECT_GT(+touches[0].age, +touches[2].age);
}

TEST(Tracking, NewTouchFindingTheLiveListFullIsDropped) {
    ModelScreen screen(codec::FrameModelNamed(kSmallFrame));
    ScreenContext& ctx = screen.context();
    Hold(screen, {}, 1);
    // Fill the live list with old touches that stay while missing.
    for (int l = 0; l < TESSELLOR_MAX_BLOBS; ++l) {
        std::memset(&ctx.live[l], 0, sizeof ctx.live[l]);
        ctx.live[l].id = l % TESSELLOR_MAX_IDS;
        ctx.live[l].age = 300;
        ctx.live[l].trackedSteps = 1;  // reported before
        ctx.live[l].x = ctx.live[l].lastX = 0.1f;
        ctx.live[l].y = ctx.live[l].lastY = 0.1f;
    }
    ctx.liveCount = TESSELLOR_MAX_BLOBS;
    ctx.penEnabled = 0.5f;  // the field right after the live list
    screen.ScanWords({kCentre});
    EXPECT_EQ(+ctx.liveCount, TESSELLOR_MAX_BLOBS);
    EXPECT_EQ(+ctx.penEnabled, 0.5f);
    EXPECT_LE(+ctx.outCount, TESSELLOR_MAX_BLOBS);
}

}  // namespace
}  // namespace tessellor::model
