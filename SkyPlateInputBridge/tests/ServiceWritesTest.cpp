// The service's own driver output (ZelTouch, over the real HID access path) into the bridge's device:
// the click state machine's right click, a burst of twelve contacts and its lift-offs, and the contacts of
// a session that goes away.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "SkyPlateInputBridge/BridgeDevice.h"
#include "SkyPlateInputBridge/tests/BridgeTestSupport.h"
#include "SkyPlateService/engine/ZelTouch.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"

namespace skyplate::bridge {
namespace {

using namespace testing;
using service::engine::TouchRecord;
using skyplate::tests::TempFolder;
using skyplate::tests::WaitUntil;
using ZelSource::ZelTouch;

std::atomic<uint32_t> fakeNow{100000};
uint32_t FakeClock() { return fakeNow; }

const std::string kFrame1 = "SkyPlate Touch Frame 1";

size_t Count(const Lines& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

class ServiceWrites : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(bridge_.MakeDevices());
        ASSERT_TRUE(bridge_.Listen(folder_ / "bridge", error)) << error;
        ASSERT_TRUE(touch_->Initialize());
        ASSERT_TRUE(touch_->EnsureOpen(folder_ / "bridge")) << "the service's HID access takes the bridge";
        touch_->SetClock(FakeClock);
    }

    // Waits until the device has seen this line that often.
    bool WaitFor(const std::string& device, const std::string& line, size_t times = 1) {
        return WaitUntil([&] { return Count(EventLines(sink_, device), line) >= times; }, 3000);
    }

    TempFolder folder_;
    RecordingSink sink_;
    std::vector<std::string> log_;  // written on the device's thread, read after it has stopped
    BridgeDevice bridge_{sink_, {}, [this](const std::string& line) { log_.push_back(line); }};
    std::unique_ptr<ZelTouch> touch_ = std::make_unique<ZelTouch>();
};

TEST_F(ServiceWrites, TouchHeldStillIsALeftClickThenARightClickAtTheSamePlace) {
    TouchRecord record{0.5f, 0.25f, 0.01f, 0.01f, 0, 0};
    for (uint32_t t = 0; t <= 2000; t += 20, fakeNow += 20) ASSERT_TRUE(touch_->FeedMouse(&record, 1));
    ASSERT_TRUE(touch_->FeedMouse(&record, 0));
    ASSERT_TRUE(touch_->FeedMouse(&record, 0));
    ASSERT_TRUE(WaitFor("SkyPlate Pointer", "EV_KEY BTN_RIGHT 0"));
    EXPECT_EQ(EventLines(sink_, "SkyPlate Pointer"),
              (Lines{"EV_ABS ABS_X 16383", "EV_ABS ABS_Y 8191", "EV_KEY BTN_LEFT 1", "EV_SYN SYN_REPORT 0",
                     "EV_KEY BTN_LEFT 0", "EV_SYN SYN_REPORT 0", "EV_KEY BTN_RIGHT 1", "EV_SYN SYN_REPORT 0",
                     "EV_KEY BTN_RIGHT 0", "EV_SYN SYN_REPORT 0"}));
}

TEST_F(ServiceWrites, TwelveContactsTheirLiftOffsAndASessionThatGoes) {
    TouchRecord records[12];
    for (int i = 0; i < 12; ++i) records[i] = {0.05f * float(i + 1), 0.5f, 0.02f, 0.03f, 0, i};
    ASSERT_TRUE(touch_->SendContacts(records, 12));
    ASSERT_TRUE(WaitFor(kFrame1, "EV_KEY BTN_TOOL_QUINTTAP 1"));
    Lines lines = EventLines(sink_, kFrame1);
    for (int slot = 0; slot < 12; ++slot)
        EXPECT_EQ(Count(lines, "EV_ABS ABS_MT_TRACKING_ID " + std::to_string(slot)), 1u) << slot;
    EXPECT_EQ(Count(lines, "EV_SYN SYN_REPORT 0"), 1u) << "the two reports of the burst are one frame of events";

    // Contact 0 leaves: a lifted item, then the other eleven.
    ASSERT_TRUE(touch_->SendContacts(records + 1, 11));
    ASSERT_TRUE(WaitFor(kFrame1, "EV_ABS ABS_MT_TRACKING_ID -1"));
    // The session goes: every contact left is lifted.
    touch_.reset();
    ASSERT_TRUE(WaitFor(kFrame1, "EV_ABS ABS_MT_TRACKING_ID -1", 12));
    ASSERT_TRUE(WaitFor(kFrame1, "EV_KEY BTN_TOUCH 0"));
    bridge_.Stop();
    EXPECT_TRUE(log_.empty()) << log_.front();
}

}  // namespace
}  // namespace skyplate::bridge
