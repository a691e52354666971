// The I/O lock's order: whoever queued first gets it next, so a reader that lets go and takes it again at
// once cannot shut a writer out.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SkyPlateService/device/FairTimedMutex.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"

namespace skyplate::service::device {

using namespace skyplate::tests;
using namespace testing;
namespace {

using ZelSource::FairTimedMutex;

TEST(FairTimedMutex, AWaiterGoesBeforeTheHolderTakesItAgain) {
    FairTimedMutex mutex;
    ASSERT_TRUE(mutex.TryLockFor(0));
    std::atomic<bool> queued{false}, got{false}, release{false};
    std::thread writer([&] {
        got = mutex.TryLockFor(5000, [&] { queued = true; });
        while (!release) std::this_thread::yield();
        if (got) mutex.Unlock();
    });
    bool queuedInTime = WaitUntil([&] { return queued.load(); }, 2000);
    mutex.Unlock();
    bool holderGotItBack = mutex.TryLockFor(50);  // must not: the writer is first in line
    if (holderGotItBack) mutex.Unlock();
    bool writerGotIt = WaitUntil([&] { return got.load(); }, 2000);
    release = true;
    writer.join();
    EXPECT_TRUE(queuedInTime);
    EXPECT_FALSE(holderGotItBack);
    EXPECT_TRUE(writerGotIt);
}

TEST(FairTimedMutex, AWaiterThatGivesUpLeavesTheLine) {
    FairTimedMutex mutex;
    ASSERT_TRUE(mutex.TryLockFor(0));
    bool calledWhileFree = false;
    EXPECT_TRUE(mutex.TryLockFor(0, [&] { calledWhileFree = true; }));  // the holder again: recursive
    EXPECT_FALSE(calledWhileFree);
    mutex.Unlock();

    std::thread([&] { EXPECT_FALSE(mutex.TryLockFor(30)); }).join();  // gives up behind the holder
    mutex.Unlock();
    std::thread([&] {
        EXPECT_TRUE(mutex.TryLockFor(0));
        mutex.Unlock();
    }).join();  // nobody left ahead
}

}  // namespace
}  // namespace skyplate::service::device
