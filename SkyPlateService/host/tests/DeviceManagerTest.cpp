// The device list: slots as frames come and go, the five-frame limit, reboot requests with their delays and
// the abnormal-restart rule. Frames and sessions are stand-ins whose ends the test decides; the clock is the
// test's, so "50 ms after the start" is exact.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "SkyPlateService/host/DeviceManager.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/Wait.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::host {

using engine::DeviceContext;
namespace {

using namespace skyplate::tests;

using Entries = std::vector<std::pair<std::string, int>>;

class DeviceManagerTest : public ::testing::Test {
protected:
    DeviceManager::Actions Actions() {
        DeviceManager::Actions actions;
        actions.bind = [this](DeviceContext& context, const std::string& path) {
            context.devicePath = path;
            context.deviceIdText = "ID-" + path;
            context.packetServer = std::make_unique<ZelSource::ZelHIDServer>();  // never opened
            contexts_[path] = &context;
            ++binds_;
            return true;
        };
        actions.startSession = [this](DeviceContext& context) {
            context.running = 1;
            context.startTick = now_;
            ++starts_;
        };
        actions.clock = [this] { return now_; };
        return actions;
    }

    Entries Slots() const {
        Entries entries;
        for (const DeviceManager::Entry& entry : manager_.Entries()) entries.push_back({entry.path, entry.slot});
        return entries;
    }

    // The session ends as a pulled-out frame's does, or asking for a restart after a delay.
    void EndSession(const std::string& path) { contexts_.at(path)->running = 0; }
    void EndSessionWithReboot(const std::string& path, unsigned delayMs) {
        contexts_.at(path)->RequestReboot(delayMs);
        contexts_.at(path)->running = 0;
    }

    LogCapture log_;
    StopEvent stop_;
    uint32_t now_ = 1000;
    int binds_ = 0;
    int starts_ = 0;
    std::map<std::string, DeviceContext*> contexts_;
    DeviceManager manager_{stop_, Actions()};
};

TEST_F(DeviceManagerTest, FramesTakeTheLowestFreeSlotAndAFrameThatLeftFreesItsSlot) {
    manager_.Poll({"a", "b"});
    EXPECT_EQ(Slots(), (Entries{{"a", 0}, {"b", 1}}));
    EXPECT_EQ(manager_.IdentifierTexts(), (std::vector<std::string>{"ID-a", "ID-b"}));

    manager_.Poll({"a", "b"});  // known paths are not added twice
    EXPECT_EQ(binds_, 2);

    EndSession("a");  // pulled out: the session ends without a reboot request
    manager_.Poll({"b"});
    EXPECT_EQ(Slots(), (Entries{{"b", 1}}));

    manager_.Poll({"b", "c"});
    EXPECT_EQ(Slots(), (Entries{{"b", 1}, {"c", 0}}));
    EXPECT_EQ(log_.LinesWith("Information - Device Added").size(), 3u);
}

TEST_F(DeviceManagerTest, ASixthFrameGetsNoContextUntilASlotIsFree) {
    const std::vector<std::string> paths{"a", "b", "c", "d", "e", "f"};
    manager_.Poll(paths);
    manager_.Poll(paths);  // tried again in every pass
    EXPECT_EQ(Slots().size(), 5u);
    EXPECT_EQ(binds_, 5) << "a frame without a slot is not even opened";
    EXPECT_EQ(log_.LinesWith("Exception - Over the max-skyplate number").size(), 2u);

    EndSession("c");  // pulled out
    manager_.Poll({"a", "b", "d", "e", "f"});
    EXPECT_EQ(Slots(), (Entries{{"a", 0}, {"b", 1}, {"d", 3}, {"e", 4}, {"f", 2}}));
}

TEST_F(DeviceManagerTest, RestartsSoonerThan100MsAreCountedAndTheEleventhDropsTheContext) {
    manager_.Poll({"a"});
    // Five quick ends, one after a normal run (the count starts again), then quick ends until the drop.
    for (int pass = 0; pass < 17; ++pass) {
        EndSessionWithReboot("a", 0);
        now_ += pass == 5 ? 100 : 50;
        manager_.CheckDeviceContexts();
    }
    std::vector<std::string> counted = log_.LinesWith("Unnormal reboot exception for count");
    ASSERT_EQ(counted.size(), 16u);
    EXPECT_NE(counted[4].find("count 4"), std::string::npos);
    EXPECT_NE(counted[5].find("count 0"), std::string::npos) << "a normal run set the count back";
    EXPECT_NE(counted.back().find("count 10"), std::string::npos);
    EXPECT_EQ(log_.LinesWith("We should drop this device for unnormal reboot over 10 times").size(), 1u);
    EXPECT_TRUE(Slots().empty());
    EXPECT_EQ(starts_, 1 + 16);  // the first start and every restart but the drop

    manager_.Poll({"a"});  // still attached: a new context
    EXPECT_EQ(Slots(), (Entries{{"a", 0}}));
}

TEST_F(DeviceManagerTest, ALongRebootDelayOpensTheFrameToTheChannelAndAStopCutsTheDelayShort) {
    manager_.Poll({"a", "b"});
    EndSessionWithReboot("a", 100);
    manager_.CheckDeviceContexts();
    EXPECT_EQ(contexts_.at("a")->packetServer->multiAccess.load(), 0);
    EXPECT_EQ(starts_, 3);

    EndSessionWithReboot("b", 10000);
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop_.Set();
    });
    const Clock::time_point start = Clock::now();
    manager_.CheckDeviceContexts();
    stopper.join();
    EXPECT_LT(MillisecondsSince(start), 5000u);
    EXPECT_EQ(contexts_.at("b")->packetServer->multiAccess.load(), 1);
    EXPECT_EQ(starts_, 3) << "no restart once the service stops";
    EXPECT_EQ(Slots(), (Entries{{"a", 0}, {"b", 1}})) << "the contexts are left for the shutdown";

    manager_.Poll({"a", "b", "c"});
    EXPECT_EQ(Slots().size(), 2u) << "nothing is added once the stop event is set";
    manager_.DestroyAll();
    EXPECT_TRUE(Slots().empty());
}

}  // namespace
}  // namespace skyplate::service::host
