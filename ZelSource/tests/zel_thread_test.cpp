#include "ZelSource/ZelThread.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"

namespace ZelSource {
namespace {

using Clock = std::chrono::steady_clock;
using skyplate::tests::OutputCapture;
using skyplate::tests::ScopedLogSettings;

constexpr unsigned kDebugLines = LOG_TO_DEBUGGER | LOG_NO_TIMESTAMP;

long long MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A routine that runs until it is asked to stop, counting how often it was entered.
void CountAndRunUntilStopped(void* userData, ZelThread* thread) {
    static_cast<std::atomic<int>*>(userData)->fetch_add(1);
    while (!thread->IsStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A derived worker that checks for a stop between steps of 100 ms, as the system's workers do.
class SteppingWorker : public ZelThread {
public:
    ~SteppingWorker() override { Stop(); }
    std::atomic<bool> finished{false};

protected:
    void Run() override {
        while (!IsStopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    }
};

// A gate that a worker waits behind, whatever it is asked meanwhile.
struct Gate {
    std::mutex mutex;
    std::condition_variable condition;
    bool open = false;

    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        condition.notify_all();
    }
    void WaitOpen() {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return open; });
    }
};

TEST(ZelThreadLifecycle, NewThreadIsStoppedAndStopWithoutStartLogsNothing) {
    ScopedLogSettings settings(true, 0, kDebugLines);
    ZelThread thread;
    EXPECT_EQ(thread.GetState(), ZelThread::STATE_STOPPED);
    EXPECT_TRUE(thread.IsStopRequested());
    EXPECT_FALSE(thread.HasThread());

    OutputCapture debugger(STDERR_FILENO);
    thread.Stop();
    EXPECT_EQ(debugger.Finish(), "");
    EXPECT_FALSE(thread.HasThread());
}

TEST(ZelThreadLifecycle, StartTwicePrintsOnceAndRunsOneThread) {
    std::atomic<int> entered{0};
    ZelThread thread;
    thread.routine = CountAndRunUntilStopped;
    thread.userData = &entered;

    OutputCapture console(STDOUT_FILENO);
    thread.Start();
    thread.Start();
    EXPECT_EQ(console.Finish(), "Thread's created \n");
    EXPECT_EQ(thread.GetState(), ZelThread::STATE_RUNNING);

    thread.Stop();
    EXPECT_EQ(entered.load(), 1);
    EXPECT_FALSE(thread.HasThread());
    EXPECT_EQ(thread.GetState(), ZelThread::STATE_STOPPED);
}

TEST(ZelThreadLifecycle, BodyThatReturnsByItselfKeepsItsHandleUntilStop) {
    std::atomic<bool> done{false};
    ZelThread thread;
    thread.userData = &done;
    thread.routine = [](void* userData, ZelThread*) { static_cast<std::atomic<bool>*>(userData)->store(true); };
    thread.Start();
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    EXPECT_TRUE(thread.HasThread());
    EXPECT_EQ(thread.GetState(), ZelThread::STATE_RUNNING);
    OutputCapture console(STDOUT_FILENO);
    thread.Start();  // the handle is still there: no second thread
    EXPECT_EQ(console.Finish(), "Thread's created \n");
    thread.Stop();
    EXPECT_FALSE(thread.HasThread());
}

TEST(ZelThreadStop, CooperativeWorkerEndsAndBothDebugLinesAreLogged) {
    ScopedLogSettings settings(true, 0, kDebugLines);
    SteppingWorker worker;
    for (int run = 0; run < 2; ++run) {  // a stopped worker can run again
        worker.finished = false;
        worker.Start();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

        OutputCapture debugger(STDERR_FILENO);
        worker.Stop();
        EXPECT_EQ(debugger.Finish(),
                  "ZelLog : Debug - Waiting the thread terminate signal\n"
                  "ZelLog : Debug - Thread terminated\n");
        EXPECT_TRUE(worker.finished);
        EXPECT_FALSE(worker.HasThread());
    }
}

TEST(ZelThreadStop, TwoThreadsMayStopTheSameWorkerAtOnce) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> entered{0};
        ZelThread thread;
        thread.routine = CountAndRunUntilStopped;
        thread.userData = &entered;
        thread.Start();
        std::thread other([&thread] { thread.Stop(); });
        thread.Stop();
        other.join();
        EXPECT_FALSE(thread.HasThread());
    }
}

// A worker stuck in a call that ignores the stop request: Stop gives up after about 2000 ms, detaches
// it and logs; destroying the object afterwards waits for the worker, which still touches it when it
// comes out of its call.
TEST(ZelThreadStop, StuckWorkerIsDetachedAfterTheBoundAndNeverOutlivesItsObject) {
    ScopedLogSettings settings(true, 0, kDebugLines);
    struct Stuck {
        Gate gate;
        std::atomic<bool> sawStop{false};
    } stuck;
    auto thread = std::make_unique<ZelThread>();
    thread->userData = &stuck;
    thread->routine = [](void* userData, ZelThread* self) {
        auto* state = static_cast<Stuck*>(userData);
        state->gate.WaitOpen();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state->sawStop = self->IsStopRequested();  // the object must still be alive here
    };
    thread->Start();

    OutputCapture debugger(STDERR_FILENO);
    const auto start = Clock::now();
    thread->Stop();
    const long long waited = MillisecondsSince(start);
    const std::string log = debugger.Finish();

    EXPECT_GE(waited, 1900);
    EXPECT_FALSE(thread->HasThread());
    EXPECT_EQ(log,
              "ZelLog : Debug - Waiting the thread terminate signal\n"
              "ZelLog : Exception - Thread did not end within 2000 ms, detached\n"
              "ZelLog : Debug - Thread terminated\n");

    stuck.gate.Open();
    OutputCapture quiet(STDERR_FILENO);
    thread.reset();  // waits for the detached worker
    quiet.Finish();
    EXPECT_TRUE(stuck.sawStop);
}

}  // namespace
}  // namespace ZelSource
