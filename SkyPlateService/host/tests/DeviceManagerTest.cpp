// The device list: slots as frames come and go, the five-frame limit, reboot requests with their delays and
// the abnormal-restart rule, and that no frame's bind or reboot delay holds up the poll, the other frames or
// the stop. Frames and sessions are stand-ins whose ends the test decides; the clock is the test's, so
// "50 ms after the start" is exact.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

#include "SkyPlateService/host/DeviceManager.h"
#include "ZelSource/ZelLog.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/Wait.h"

namespace skyplate::service::host {

using engine::DeviceContext;
namespace {

using namespace skyplate::tests;

using Entries = std::vector<std::pair<std::string, int>>;
using Texts = std::vector<std::string>;

class DeviceManagerTest : public ::testing::Test {
protected:
    // Binds and sessions run on the contexts' session threads, so what the stand-ins share with the test is
    // guarded.
    // Paths beginning with "mute" are frames that never answer: their bind ends only once the manager
    // abandons their requests. Paths beginning with "broken" fail to bind at once.
    DeviceManager::Actions Actions() {
        DeviceManager::Actions actions;
        actions.bind = [this](DeviceContext& context, const std::string& path) {
            context.devicePath = path;
            context.deviceIdText = "ID-" + path;
            {
                std::lock_guard<std::mutex> guard(lock_);
                contexts_[path] = &context;
                ++binds_;
            }
            if (path.rfind("mute", 0) == 0) {
                WaitUntil([&] { return context.packetServer->RequestsAbandoned(); }, 60000);
                return false;
            }
            return path.rfind("broken", 0) != 0;
        };
        // The session runs until the test ends it or the manager stops it.
        actions.runSession = [this](DeviceContext& context) {
            ++starts_;
            WaitUntil([&] { return !context.running || context.sessionThread->IsStopRequested(); }, 60000, 1);
        };
        actions.clock = [this] { return now_.load(); };
        return actions;
    }

    Entries Slots() const {
        Entries entries;
        for (const DeviceManager::Entry& entry : manager_.Entries()) entries.push_back({entry.path, entry.slot});
        return entries;
    }
    // Waits until the bound frames listed for the RPC channel are these.
    bool Listed(const Texts& texts) {
        return WaitUntil([&] { return manager_.IdentifierTexts() == texts; }, 5000);
    }
    // The sessions have been started this many times in all (a shorter wait where it must not happen).
    bool Started(int starts, unsigned timeoutMs = 5000) {
        return WaitUntil([&] { return starts_ == starts; }, timeoutMs);
    }
    int Binds() {
        std::lock_guard<std::mutex> guard(lock_);
        return binds_;
    }
    DeviceContext& Context(const std::string& path) {
        std::lock_guard<std::mutex> guard(lock_);
        return *contexts_.at(path);
    }

    // The session ends as a pulled-out frame's does, or asking for a restart after a delay.
    void EndSession(const std::string& path) { Context(path).running = 0; }
    void EndSessionWithReboot(const std::string& path, unsigned delayMs) {
        Context(path).RequestReboot(delayMs);
        Context(path).running = 0;
    }

    LogCapture log_;
    StopEvent stop_;
    std::atomic<uint32_t> now_{1000};
    std::atomic<int> starts_{0};
    std::mutex lock_;
    int binds_ = 0;
    std::map<std::string, DeviceContext*> contexts_;
    DeviceManager manager_{stop_, Actions()};
};

TEST_F(DeviceManagerTest, FramesTakeTheLowestFreeSlotAndAFrameThatLeftFreesItsSlot) {
    manager_.Poll({"a", "b"});
    EXPECT_EQ(Slots(), (Entries{{"a", 0}, {"b", 1}}));
    ASSERT_TRUE(Listed({"ID-a", "ID-b"}));

    manager_.Poll({"a", "b"});  // known paths are not added twice
    EXPECT_EQ(Binds(), 2);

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
    ASSERT_TRUE(Listed({"ID-a", "ID-b", "ID-c", "ID-d", "ID-e"}));
    EXPECT_EQ(Binds(), 5) << "a frame without a slot is not even opened";
    EXPECT_EQ(log_.LinesWith("Exception - Over the max-skyplate number").size(), 2u);

    EndSession("c");  // pulled out
    manager_.Poll({"a", "b", "d", "e", "f"});
    EXPECT_EQ(Slots(), (Entries{{"a", 0}, {"b", 1}, {"d", 3}, {"e", 4}, {"f", 2}}));
}

TEST_F(DeviceManagerTest, RestartsSoonerThan100MsAreCountedAndTheEleventhDropsTheContext) {
    manager_.Poll({"a"});
    ASSERT_TRUE(Listed({"ID-a"}));
    // Five quick ends, one after a normal run (the count starts again), then quick ends until the drop.
    for (int pass = 0; pass < 17; ++pass) {
        ASSERT_TRUE(Started(1 + pass));  // the session runs before it ends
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
    EXPECT_TRUE(Started(1 + 16));  // the first start and every restart but the drop

    manager_.Poll({"a"});  // still attached: a new context
    EXPECT_EQ(Slots(), (Entries{{"a", 0}}));
}

TEST_F(DeviceManagerTest, RebootDelaysAreCountedDownWhileTheOtherFramesAreServed) {
    manager_.Poll({"a", "b"});
    ASSERT_TRUE(Listed({"ID-a", "ID-b"}));
    ASSERT_TRUE(Started(2));
    EndSessionWithReboot("a", 100);
    manager_.CheckDeviceContexts();
    EXPECT_FALSE(Started(3, 300)) << "restarted before its delay";
    now_ += 100;
    manager_.CheckDeviceContexts();
    EXPECT_TRUE(Started(3));
    EXPECT_EQ(Context("a").packetServer->multiAccess.load(), 0);

    // A rejected firmware's 10 s: the frame is open to the channel meanwhile, the poll goes on and a frame
    // plugged in meanwhile is served.
    EndSessionWithReboot("b", 10000);
    manager_.Poll({"a", "b", "c"});
    EXPECT_EQ(Context("b").packetServer->multiAccess.load(), 1);
    ASSERT_TRUE(Listed({"ID-a", "ID-b", "ID-c"}));
    EXPECT_TRUE(Started(4)) << "c started";
    now_ += 9999;
    manager_.Poll({"a", "b", "c"});
    EXPECT_FALSE(Started(5, 300));
    now_ += 1;
    manager_.Poll({"a", "b", "c"});
    EXPECT_TRUE(Started(5));
    EXPECT_EQ(log_.LinesWith("Device will reboot in 10000 ms").size(), 1u);

    // Once the service stops, a delay that has passed restarts nothing: the contexts wait for the shutdown.
    EndSessionWithReboot("c", 0);
    stop_.Set();
    manager_.Poll({"a", "b", "c", "d"});
    EXPECT_FALSE(Started(6, 300));
    EXPECT_EQ(Slots(), (Entries{{"a", 0}, {"b", 1}, {"c", 2}})) << "nothing is added once the stop event is set";
    manager_.DestroyAll();
    EXPECT_TRUE(Slots().empty());
}

TEST_F(DeviceManagerTest, AFrameThatNeverAnswersHoldsUpNeitherThePollNorTheOtherFramesNorTheStop) {
    const Clock::time_point start = Clock::now();
    manager_.Poll({"mute", "broken", "a"});
    ASSERT_TRUE(Listed({"ID-a"})) << "the frame after the mute one is served while the mute one binds";
    EXPECT_LT(MillisecondsSince(start), 30000u);

    // The broken frame's failed bind is cleaned up and tried again in the next pass; the mute one still binds.
    ASSERT_TRUE(WaitUntil([&] { return log_.Contains("Unable to bind device broken"); }, 5000));
    manager_.Poll({"mute", "broken", "a"});
    EXPECT_EQ(Slots(), (Entries{{"mute", 0}, {"a", 2}, {"broken", 1}}));
    EXPECT_EQ(manager_.IdentifierTexts(), Texts{"ID-a"});

    const Clock::time_point stop = Clock::now();
    manager_.DestroyAll();
    EXPECT_LT(MillisecondsSince(stop), 30000u) << "the stop waited out the mute frame's bind";
    EXPECT_TRUE(Slots().empty());
}

}  // namespace
}  // namespace skyplate::service::host
