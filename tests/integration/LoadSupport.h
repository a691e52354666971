#pragma once
// What the load and fault runs share: the service's use of memory, threads and files compared before
// and after a run, and a reader of the touch stream on a thread of its own that notes how long each
// frame slot went without a touch.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "tests/integration/ServiceFixture.h"

namespace skyplate::integration {

// Resident memory may grow by this much over a run (caches, allocator arenas); a leak of a hundred bytes
// per scan would pass it within the minute of five frames at 200 scans per second.
constexpr long kResidentSlackKb = 4096;

// Under AddressSanitizer freed memory stays in its quarantine (up to 256 MB), so resident memory grows
// by design; there LeakSanitizer's check at the service's end (which makes its exit status non-zero)
// takes the place of the comparison.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kResidentMemoryComparable = false;
#else
constexpr bool kResidentMemoryComparable = true;
#endif

// After a run that left everything as it found it: memory within the slack, the same threads and files.
inline void ExpectUsageBackTo(const ProcessUsage& before, const ProcessUsage& after, pid_t pid) {
    ASSERT_TRUE(before.valid && after.valid) << "the service is gone";
    if (kResidentMemoryComparable) {
        EXPECT_LT(after.residentKb - before.residentKb, kResidentSlackKb)
            << "resident " << before.residentKb << " kB before, " << after.residentKb << " kB after";
    }
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_EQ(after.openFiles, before.openFiles) << DescribeOpenFiles(pid);
}

// Reads the XML stream on its own thread and notes, per frame slot, the longest time without a touch of
// that slot since Watch was called for it.
class SlotWatch {
public:
    SlotWatch() : reader_([this] { Read(); }) {}
    ~SlotWatch() {
        stop_ = true;
        reader_.join();
    }
    void Watch(int slot) {
        std::lock_guard<std::mutex> guard(lock_);
        lastSeen_[slot] = Clock::now();
        longestGap_[slot] = 0;
    }
    // The longest gap so far, the current one included.
    double LongestGapMs(int slot) {
        std::lock_guard<std::mutex> guard(lock_);
        return std::max(longestGap_[slot], MillisecondsSince(lastSeen_[slot]));
    }
    size_t BrokenPackets() {
        std::lock_guard<std::mutex> guard(lock_);
        return stream_.BrokenPackets();
    }

private:
    void Read() {
        while (!stop_) {
            std::lock_guard<std::mutex> guard(lock_);
            if (!stream_.Poll(20)) return;
            for (const TouchFrame& frame : stream_.Frames()) {
                for (const TouchPoint& touch : frame.touches) Seen(touch.id / kSlotSize);
            }
            stream_.ForgetFrames();
        }
    }
    void Seen(int slot) {
        auto last = lastSeen_.find(slot);
        if (last == lastSeen_.end()) return;
        const Clock::time_point now = Clock::now();
        const double gapMs = std::chrono::duration<double, std::milli>(now - last->second).count();
        longestGap_[slot] = std::max(longestGap_[slot], gapMs);
        last->second = now;
    }

    std::mutex lock_;
    XmlStreamClient stream_;
    std::map<int, Clock::time_point> lastSeen_;
    std::map<int, double> longestGap_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

}  // namespace skyplate::integration
