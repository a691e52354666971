/*
 * Checks the event calls against real threads and the steady clock. ZelEvtCreate gives a
 * registered handle backed by a ZelSyncobj; ZelEvtSet and ZelEvtReset switch a manual-reset flag;
 * ZelEvtWait returns 1 once the event is set and 0 when its time runs out, waiting in slices of 8
 * ms. ZelEvtWaitPair returns 1 for the first event, 256 + 1 = 257 for the second and 0 for
 * neither. Event ties each handle to a test scope, and DelayedSet sets a handle from a thread that
 * its destructor joins, so a DelayedSet declared after its Event is joined before the event goes.
 */
#include "ZelSource/ZelEvt.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ZelSource/ZelSyncobj.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"

namespace ZelSource {
namespace {

using Clock = std::chrono::steady_clock;
using skyplate::tests::OutputCapture;
using skyplate::tests::ScopedLogSettings;

// Whole milliseconds, truncated, on the steady clock, so a change of the wall clock cannot move
// the measured waits.
long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// An event for one test, destroyed (terminated, then deleted) when the test ends.
class Event {
public:
    Event() : handle_(ZelEvtCreate()) {}
    ~Event() { ZelEvtDestroy(handle_); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ZelEvtHandle Handle() const { return handle_; }

private:
    ZelEvtHandle handle_;
};

// Sets a handle from another thread after a pause.
class DelayedSet {
public:
    // The handle and the delay are captured by value, so the thread never reads the constructor's
    // arguments after they are gone.
    DelayedSet(ZelEvtHandle handle, std::chrono::milliseconds delay)
        : thread_([handle, delay] {
              std::this_thread::sleep_for(delay);
              ZelEvtSet(handle);
          }) {}
    // Joining here makes the end of the enclosing scope wait for the set; objects are destroyed in
    // reverse order, so a DelayedSet declared after its Event ends before the event is destroyed.
    ~DelayedSet() { thread_.join(); }

private:
    std::thread thread_;
};

// ZelEvtSet marks the event signalled before it returns.
bool BecomesSignalled(ZelEvtHandle handle) { return dynamic_cast<ZelSyncobj*>(handle)->IsSignalled(); }

TEST(ZelEvt, CreatedEventIsOpenedUnsetAndRegistered) {
    // Counted relative to the start, so handles that other tests left registered do not matter.
    const size_t before = RegisteredHandleCount();
    {
        Event event;
        ASSERT_NE(event.Handle(), nullptr);
        auto* syncobj = dynamic_cast<ZelSyncobj*>(event.Handle());
        ASSERT_NE(syncobj, nullptr);
        EXPECT_TRUE(syncobj->IsOpened());
        EXPECT_FALSE(syncobj->IsSignalled());
        EXPECT_TRUE(IsRegisteredHandle(event.Handle()));
        EXPECT_EQ(RegisteredHandleCount(), before + 1);
    }
    EXPECT_EQ(RegisteredHandleCount(), before);
}

TEST(ZelEvt, SetStaysSignalledUntilResetAndShortWaitsReturnAtOnce) {
    Event event;
    EXPECT_EQ(ZelEvtWait(event.Handle(), 5), 0) << "under one slice: no wait at all";

    ZelEvtSet(event.Handle());
    ASSERT_TRUE(BecomesSignalled(event.Handle()));
    auto start = Clock::now();
    EXPECT_EQ(ZelEvtWait(event.Handle(), 3000), 1);
    EXPECT_EQ(ZelEvtWait(event.Handle(), 3000), 1) << "manual reset: still set for the next waiter";
    EXPECT_EQ(ZelEvtWait(event.Handle(), 0), 1);
    EXPECT_LT(MillisecondsSince(start), 1000) << "a set event does not wait";

    ZelEvtReset(event.Handle());
    start = Clock::now();
    // 80 ms is ten slices of 8 ms; the lower bound proves the wait is not cut short when nothing
    // sets the event.
    EXPECT_EQ(ZelEvtWait(event.Handle(), 80), 0);
    EXPECT_GE(MillisecondsSince(start), 80) << "ten 8 ms slices are waited out";
    EXPECT_EQ(ZelEvtWait(event.Handle(), 5), 0);
}

TEST(ZelEvt, SetDuringAWaitEndsIt) {
    Event event;
    auto start = Clock::now();
    {
        // The inner block joins the setter before the elapsed time is read at the end.
        DelayedSet setter(event.Handle(), std::chrono::milliseconds(50));
        EXPECT_EQ(ZelEvtWait(event.Handle(), 3000), 1);
    }
    EXPECT_LT(MillisecondsSince(start), 2000);
}

TEST(ZelEvt, WaitForeverReturnsOnSet) {
    Event event;
    DelayedSet setter(event.Handle(), std::chrono::milliseconds(30));
    // No time limit here, so a lost set would hang the test rather than fail it.
    event.Handle()->WaitForever();
    EXPECT_TRUE(BecomesSignalled(event.Handle()));
}

TEST(ZelEvt, CloseClearsTheEventAndOpenBringsItBack) {
    Event event;
    auto* syncobj = dynamic_cast<ZelSyncobj*>(event.Handle());
    ZelEvtSet(event.Handle());
    ASSERT_TRUE(BecomesSignalled(event.Handle()));

    syncobj->Close();
    EXPECT_FALSE(syncobj->IsSignalled());
    EXPECT_FALSE(syncobj->IsOpened());
    // Set on a closed event is dropped.
    ZelEvtSet(event.Handle());
    EXPECT_FALSE(syncobj->IsSignalled()) << "a closed event ignores Set";

    ASSERT_TRUE(syncobj->Open());
    // Two 8 ms slices return 0: reopening does not bring back the set made before Close.
    EXPECT_EQ(ZelEvtWait(event.Handle(), 16), 0);
    DelayedSet setter(event.Handle(), std::chrono::milliseconds(20));
    EXPECT_EQ(ZelEvtWait(event.Handle(), 3000), 1);
}

TEST(ZelEvtWaitPair, ReportsWhichEventWasSignalled) {
    struct Case {
        bool firstSet;
        bool secondSet;
        int expected;
    };
    // When both are set the result is 1: the first event is looked at first.
    for (Case c : {Case{true, false, 1}, Case{false, true, 257}, Case{true, true, 1}}) {
        Event first;
        Event second;
        for (auto [event, set] :
             {std::make_pair(first.Handle(), c.firstSet), std::make_pair(second.Handle(), c.secondSet)}) {
            if (!set) continue;
            ZelEvtSet(event);
            ASSERT_TRUE(BecomesSignalled(event));
        }
        auto start = Clock::now();
        EXPECT_EQ(ZelEvtWaitPair(first.Handle(), second.Handle(), 400, 400), c.expected)
            << "first " << c.firstSet << " second " << c.secondSet;
        EXPECT_LT(MillisecondsSince(start), 1000) << "at most one wait on the first event";
    }
}

TEST(ZelEvtWaitPair, NeitherSignalledGivesZeroAfterAHundredWaitsOnEach) {
    Event first;
    Event second;
    auto start = Clock::now();
    // The second event's time of 0 means it is only looked at; a hundred 8 ms waits on the first
    // give the 800 ms lower bound below.
    EXPECT_EQ(ZelEvtWaitPair(first.Handle(), second.Handle(), 8, 0), 0);
    EXPECT_GE(MillisecondsSince(start), 800) << "a hundred 8 ms waits on the first event";
}

// Either event's Set ends the pair wait at once, not at the end of a slice of the other's turn.
TEST(ZelEvtWaitPair, SetDuringThePairWaitEndsItAtOnce) {
    for (int which : {0, 1}) {
        Event first;
        Event second;
        const auto start = Clock::now();
        DelayedSet setter(which == 0 ? first.Handle() : second.Handle(), std::chrono::milliseconds(40));
        // which * 256 + 1 is 1 for the first event and 257 for the second; the first event's time
        // is 0 and the second's 3000 ms.
        EXPECT_EQ(ZelEvtWaitPair(first.Handle(), second.Handle(), 0, 3000), which * 256 + 1);
        EXPECT_LT(MillisecondsSince(start), 1000) << "event " << which;
    }
}

// The address of a destroyed event is skipped, never used: set and reset do nothing, wait reports 1.
// The sanitizer build proves that none of them reads the freed memory.
TEST(ZelEvt, DestroyedHandleIsNeverTouched) {
    ZelEvtHandle stale = ZelEvtCreate();
    ASSERT_NE(stale, nullptr);
    // The handle's value stays in stale after destruction and is passed to every call below.
    ZelEvtDestroy(stale);
    EXPECT_FALSE(IsRegisteredHandle(stale));

    ZelEvtSet(stale);
    ZelEvtReset(stale);
    auto start = Clock::now();
    // A stale handle answers 1 at once instead of waiting the full 3000 ms.
    EXPECT_EQ(ZelEvtWait(stale, 3000), 1);
    EXPECT_LT(MillisecondsSince(start), 1000);
    // A null handle is accepted by destroy and wait alike.
    ZelEvtDestroy(nullptr);
    EXPECT_EQ(ZelEvtWait(nullptr, 3000), 1);
}

// A thread keeps setting an event while its owner destroys it: every set either reaches the live
// event or finds the handle gone.
TEST(ZelEvtConcurrency, SetRacingWithDestructionIsSafe) {
    for (int round = 0; round < 10; ++round) {
        ZelEvtHandle handle = ZelEvtCreate();
        ASSERT_NE(handle, nullptr);
        std::atomic<bool> keepSetting{true};
        std::thread setter([handle, &keepSetting] {
            while (keepSetting) {
                ZelEvtSet(handle);
                ZelEvtReset(handle);
            }
        });
        // The setter runs 5 ms on the live event, then 5 ms against the destroyed handle, so both
        // halves of the race are hit in each of the ten rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ZelEvtDestroy(handle);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        keepSetting = false;
        setter.join();
    }
}

// Two threads hand a turn back and forth through two events: a lost set would stall a turn.
TEST(ZelEvtConcurrency, PingPongLosesNoSet) {
    constexpr int kTurns = 100;
    Event ping;
    Event pong;
    std::atomic<int> missed{0};
    std::thread other([&] {
        for (int i = 0; i < kTurns; ++i) {
            // The 3000 ms limit turns a lost set into a counted miss instead of a hang; each side
            // resets its own event before setting the other's, so its next wait blocks until the
            // next set.
            if (ZelEvtWait(ping.Handle(), 3000) != 1) ++missed;
            ZelEvtReset(ping.Handle());
            ZelEvtSet(pong.Handle());
        }
    });
    for (int i = 0; i < kTurns; ++i) {
        ZelEvtSet(ping.Handle());
        if (ZelEvtWait(pong.Handle(), 3000) != 1) ++missed;
        ZelEvtReset(pong.Handle());
    }
    other.join();
    EXPECT_EQ(missed.load(), 0);
}

// The session's loop: a pair wait on an event nobody sets and one that another thread sets turn after
// turn. A set that falls between the pair wait's look and its sleep would stall a turn.
TEST(ZelEvtConcurrency, PairWaitLosesNoSet) {
    constexpr int kTurns = 200;
    Event idle;
    Event packet;
    Event taken;
    std::atomic<int> missed{0};
    std::thread consumer([&] {
        for (int i = 0; i < kTurns; ++i) {
            // idle is never set and gets a time of 0; only the packet event, with 3000 ms, may end
            // the wait, so every turn must return 257.
            if (ZelEvtWaitPair(idle.Handle(), packet.Handle(), 0, 3000) != 257) ++missed;
            ZelEvtReset(packet.Handle());
            ZelEvtSet(taken.Handle());
        }
    });
    for (int i = 0; i < kTurns; ++i) {
        ZelEvtSet(packet.Handle());
        if (ZelEvtWait(taken.Handle(), 3000) != 1) ++missed;
        ZelEvtReset(taken.Handle());
    }
    consumer.join();
    EXPECT_EQ(missed.load(), 0);
}

TEST(ZelEvtLog, CreateAndDestroyLogInsertAndDeleteWithTheSameAddress) {
    // Logging goes to the debugger output, captured here from standard error, without timestamps,
    // so whole lines can be matched exactly.
    ScopedLogSettings settings(true, 0, LOG_TO_DEBUGGER | LOG_NO_TIMESTAMP, nullptr);
    OutputCapture debugger(STDERR_FILENO);
    ZelEvtHandle handle = ZelEvtCreate();
    ZelEvtDestroy(handle);
    const std::string log = debugger.Finish();
    ASSERT_NE(handle, nullptr);

    char address[16];
    // The expected address is the handle's low 32 bits as eight upper-case hexadecimal digits.
    std::snprintf(address, sizeof(address), "0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)));
    const std::string insert = std::string("Debug - Insert syncobj reference ") + address + "\n";
    const std::string exited = std::string("Debug -  ") + address + " syn-object thread exited\n";
    const std::string remove = std::string("Debug - Delete syncobj reference ") + address + "\n";
    const size_t insertAt = log.find(insert);
    const size_t exitedAt = log.find(exited);
    const size_t removeAt = log.find(remove);
    ASSERT_NE(insertAt, std::string::npos) << log;
    ASSERT_NE(exitedAt, std::string::npos) << log;
    ASSERT_NE(removeAt, std::string::npos) << log;
    // The log must show the insert, then the thread's exit, then the delete, each once.
    EXPECT_LT(insertAt, exitedAt);
    EXPECT_LT(exitedAt, removeAt);
    EXPECT_EQ(log.find(insert, insertAt + 1), std::string::npos) << "one insert line";
    EXPECT_EQ(log.find(remove, removeAt + 1), std::string::npos) << "one delete line";
}

}  // namespace
}  // namespace ZelSource
