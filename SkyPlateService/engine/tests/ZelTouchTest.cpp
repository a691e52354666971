// The virtual driver device: mouse settings, the click state machine, contact bursts with lift-offs and the
// report-length rules, against an emulated driver device.
#include <gtest/gtest.h>

#include <atomic>

#include "SkyPlateService/engine/ZelTouch.h"
#include "SkyPlateService/engine/tests/EmulatedDriver.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"

namespace skyplate::service::engine {

using namespace skyplate::tests;
using namespace testing;
namespace {

using engine::TouchRecord;
using ZelSource::ZelTouch;

// The fake time starts at 100000 ms and moves only when Scan adds its step, so click delays are
// measured in scan steps. It is atomic because the device reads it through the installed clock
// while the test writes it.
std::atomic<uint32_t> fakeNow{100000};
uint32_t FakeClock() { return fakeNow; }

// Width 0.01 and height 0.02 become 327 and 655 units once scaled by 32767 and truncated.
TouchRecord At(float x, float y, int identifier = 0) { return {x, y, 0.01f, 0.02f, 0, identifier}; }

class DriverDevice : public ::testing::Test {
protected:
    // The output report length goes to the emulated driver. ShortReportDriver passes 64 here to
    // check the length rules.
    explicit DriverDevice(int outputReportLength = 128) : driver_(folder_ / "driver", outputReportLength) {}

    void SetUp() override {
        // The driver is plugged in before EnsureOpen opens its path. The fake clock is installed
        // last, so every Scan is timed by fakeNow.
        ASSERT_TRUE(driver_.PlugIn());
        ASSERT_TRUE(touch_.Initialize());
        ASSERT_TRUE(touch_.EnsureOpen(folder_ / "driver"));
        touch_.SetClock(FakeClock);
    }

    // One scan of the mouse step, then the clock moves on by stepMs.
    void Scan(const TouchRecord& first, int touching, uint32_t stepMs = 20) {
        records_[0] = first;
        // Only records_[0] is set each scan. The mouse step is given the whole table together with
        // the touching flag.
        EXPECT_TRUE(touch_.FeedMouse(records_, touching));
        fakeNow += stepMs;
    }

    LogCapture log_;
    TempFolder folder_;
    EmulatedDriver driver_;
    ZelTouch touch_;
    // The table starts zeroed, so contact tests set only the entries they pass.
    TouchRecord records_[256] = {};
};

TEST_F(DriverDevice, ClickRangeFollowsTheRightClickRange) {
    // A right-click range of 0.3 gives a click range of 524. ClickRange and the shared settings
    // agree on that value.
    touch_.ConfigureMouse(1, 500, 1500, 0.3f);
    EXPECT_EQ(touch_.ClickRange(), 524);
    EXPECT_EQ(ZelTouch::CurrentMouseSettings().clickRange, 524);
    ZelTouch other;
    // Initializing another device puts the shared settings back to the default click range of
    // 1310.
    ASSERT_TRUE(other.Initialize());  // a new device starts from the defaults, for every frame
    EXPECT_EQ(ZelTouch::CurrentMouseSettings().clickRange, 1310);
    // A range of 1.5 yields 1310, the same value as the default. The other three values land in
    // the settings that all devices share.
    other.ConfigureMouse(0, 400, 2000, 1.5f);
    EXPECT_EQ(other.ClickRange(), 1310);
    const ZelTouch::MouseSettings shared = ZelTouch::CurrentMouseSettings();
    EXPECT_EQ(shared.clickHold, 0);
    EXPECT_EQ(shared.doubleClickDelay, 400);
    EXPECT_EQ(shared.rightClickDelay, 2000);
}

TEST_F(DriverDevice, TapPressesAndReleasesAtTheTouchPoint) {
    Scan(At(0.5f, 0.25f), 1);
    Scan(At(0.501f, 0.25f), 1);  // a little movement right after touch-down is held still
    Scan(At(0.501f, 0.25f), 0);
    ASSERT_TRUE(driver_.WaitForReports(3));
    // Reports hold x and y scaled by 32767 and truncated: 0.5 gives 16383 and 0.25 gives 8191. The
    // 0.501 scan is reported at the touch-down point.
    const MouseReport pressed{1, 16383, 8191};
    const std::vector<MouseReport> expected = {pressed, pressed, {0, 16383, 8191}};
    EXPECT_EQ(driver_.MouseReports(), expected);
    const auto report = driver_.Reports().front();
    EXPECT_EQ(report.size(), 128u);
    EXPECT_EQ(report[8], 0);
}

TEST_F(DriverDevice, SecondTapLandsWhereTheFirstDid) {
    Scan(At(0.5f, 0.5f), 1);
    Scan(At(0.5f, 0.5f), 0, 200);
    // Time check: the second touch comes 200 ms after the first release. It is about 655 units
    // away, within 1310, so it is reported at the first tap's point.
    Scan(At(0.52f, 0.51f), 1);  // within 500 ms and 1310 units of the first tap
    Scan(At(0.52f, 0.51f), 0);
    Scan(At(0.9f, 0.9f), 1);  // within 500 ms again, but far away
    ASSERT_TRUE(driver_.WaitForReports(5));
    const auto mouse = driver_.MouseReports();
    ASSERT_EQ(mouse.size(), 5u);
    EXPECT_EQ(mouse[2], (MouseReport{1, 16383, 16383}));
    EXPECT_EQ(mouse[3], (MouseReport{0, 16383, 16383}));
    // The 0.9 point is about 12451 units away from the tap, well beyond the click range, so it is
    // reported at its own place, 29490.
    EXPECT_EQ(mouse[4], (MouseReport{1, 29490, 29490}));
}

TEST_F(DriverDevice, TouchHeldStillGivesARightClickOneScanAfterItsRelease) {
    Scan(At(0.3f, 0.6f), 1, 500);
    for (int i = 0; i < 3; ++i) Scan(At(0.3f, 0.6f), 1, 500);
    Scan(At(0.3f, 0.6f), 0);  // released 2000 ms after touch-down
    Scan(At(0.3f, 0.6f), 0);
    Scan(At(0.3f, 0.6f), 0);  // the hold is handled once
    ASSERT_TRUE(driver_.WaitForReports(7));
    const auto mouse = driver_.MouseReports();
    ASSERT_EQ(mouse.size(), 7u);
    // Four touching scans of 500 ms each put the release 2000 ms after touch-down, past the 1500
    // ms right-click delay. The release is followed by a right press (2) on the next scan and a
    // release (0) after it, at 9830 and 19660.
    EXPECT_EQ(mouse[4], (MouseReport{0, 9830, 19660}));
    EXPECT_EQ(mouse[5], (MouseReport{2, 9830, 19660}));
    EXPECT_EQ(mouse[6], (MouseReport{0, 9830, 19660}));

    touch_.ConfigureMouse(0, 500, 1500, 1.5f);  // no right click by holding
    // With holding turned off, the same 2000 ms touch gives only its press and release. The second
    // released scan sends nothing, so the count stops at nine.
    Scan(At(0.3f, 0.6f), 1, 2000);
    Scan(At(0.3f, 0.6f), 0);
    Scan(At(0.3f, 0.6f), 0);
    ASSERT_TRUE(driver_.WaitForReports(9));
    EXPECT_EQ(driver_.MouseReports().size(), 9u);
}

TEST_F(DriverDevice, TouchingValueOtherThanZeroOrOneDoesNothing) {
    records_[0] = At(0.5f, 0.5f);
    // A touching value of 2 fails and sends nothing. An empty contact send with no earlier
    // contacts succeeds yet also sends nothing, so the one report that arrives comes from the scan
    // after them.
    EXPECT_FALSE(touch_.FeedMouse(records_, 2));
    EXPECT_TRUE(touch_.SendContacts(records_, 0));  // nothing to lift, nothing touching
    Scan(At(0.5f, 0.5f), 1);
    ASSERT_TRUE(driver_.WaitForReports(1));
    EXPECT_EQ(driver_.Reports().size(), 1u);
}

TEST_F(DriverDevice, TwelveContactsGoInTwoReports) {
    for (int i = 0; i < 12; ++i) records_[i] = {0.05f * i, 0.5f, 0.01f, 0.02f, 0, 48 + i};
    // A report carries at most 10 contacts. The first report carries the total of 12, and the
    // following report carries 0 as its count along with the last two contacts.
    EXPECT_TRUE(touch_.SendContacts(records_, 12));
    ASSERT_TRUE(driver_.WaitForReports(2));
    const auto contacts = driver_.ContactReports();
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0].count, 12);
    EXPECT_EQ(contacts[1].count, 0);
    ASSERT_EQ(contacts[0].items.size(), 10u);
    ASSERT_EQ(contacts[1].items.size(), 2u);
    EXPECT_EQ(contacts[0].items[0].status, 7);
    EXPECT_EQ(contacts[0].items[0].identifier, 48);
    EXPECT_EQ(contacts[1].items[1].identifier, 59);
    EXPECT_EQ(contacts[1].items[1].x, 18021);  // 0.55 x 32767, truncated
    EXPECT_EQ(contacts[1].items[1].y, 16383);
    EXPECT_EQ(contacts[1].items[1].width, 327);
    EXPECT_EQ(contacts[1].items[1].height, 655);
}

TEST_F(DriverDevice, ContactThatGoesIsLiftedOnceBeforeTheTouchingItems) {
    records_[0] = At(0.1f, 0.1f, 5);
    records_[1] = At(0.2f, 0.2f, 6);
    // After the first send, contact 5 drops out of the next send. It is reported as lifted, with
    // status 4, at its last place: 0.1 × 32767 = 3276 after truncation. The lift comes in its own
    // report before the touching contact 6.
    EXPECT_TRUE(touch_.SendContacts(records_, 2));
    records_[0] = At(0.25f, 0.2f, 6);
    EXPECT_TRUE(touch_.SendContacts(records_, 1));
    // Sending the same single contact again must not repeat the lift-off of contact 5.
    EXPECT_TRUE(touch_.SendContacts(records_, 1));
    ASSERT_TRUE(driver_.WaitForReports(4));
    const auto contacts = driver_.ContactReports();
    ASSERT_EQ(contacts.size(), 4u);
    ASSERT_EQ(contacts[1].items.size(), 1u);  // the lift-off of 5, at its last place
    EXPECT_EQ(contacts[1].items[0].status, 4);
    EXPECT_EQ(contacts[1].items[0].identifier, 5);
    EXPECT_EQ(contacts[1].items[0].x, 3276);
    ASSERT_EQ(contacts[2].items.size(), 1u);
    EXPECT_EQ(contacts[2].items[0].status, 7);
    EXPECT_EQ(contacts[2].items[0].identifier, 6);
    ASSERT_EQ(contacts[3].items.size(), 1u);  // no second lift-off
    EXPECT_EQ(contacts[3].items[0].status, 7);
}

TEST_F(DriverDevice, FailedWriteIsLogged) {
    // The driver is pulled out before the write, so FeedMouse fails and the write error is logged.
    driver_.PullOut();
    records_[0] = At(0.5f, 0.5f);
    EXPECT_FALSE(touch_.FeedMouse(records_, 1));
    EXPECT_TRUE(log_.Contains("HidD_SetOutputReport failed with error"));
}

class ShortReportDriver : public DriverDevice {
protected:
    ShortReportDriver() : DriverDevice(64) {}
};

TEST_F(ShortReportDriver, DeviceWithShortReportsGetsNoContactPayload) {
    records_[0] = At(0.5f, 0.5f, 3);
    // With 64-byte output reports, contact reports and payload kind 2 both fail. The mouse report
    // still fits, so it is the only report sent, at 64 bytes.
    EXPECT_FALSE(touch_.SendContacts(records_, 1));
    EXPECT_TRUE(touch_.FeedMouse(records_, 1));
    const uint8_t payload[102] = {1};
    EXPECT_FALSE(touch_.SendPayload(2, payload));  // no such kind
    ASSERT_TRUE(driver_.WaitForReports(1));
    EXPECT_EQ(driver_.Reports().size(), 1u);
    EXPECT_EQ(driver_.Reports()[0].size(), 64u);
    EXPECT_EQ(driver_.MouseReports().size(), 1u);
}

}  // namespace
}  // namespace skyplate::service::engine
