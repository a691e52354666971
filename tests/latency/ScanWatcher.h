#pragma once
// A second host on an emulated frame: it connects to the frame's HIDSOCK socket beside the service
// (the frame sends every input report to every connection), reassembles the scan packets and notes
// when each arrived and whether it differs from the scan before. The first scan that differs after a
// finger was moved is the scan that carries the move; its arrival is when the frame wrote it.
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace skyplate::latency {

using Clock = std::chrono::steady_clock;

class ScanWatcher {
public:
    explicit ScanWatcher(const std::string& frameSocket);
    ~ScanWatcher();
    ScanWatcher(const ScanWatcher&) = delete;
    ScanWatcher& operator=(const ScanWatcher&) = delete;

    bool Connected() const { return fd_ >= 0; }
    // The arrival of the first scan after `after` that differs from the scan before it; none within
    // timeoutMs.
    std::optional<Clock::time_point> FirstChangeAfter(Clock::time_point after, unsigned timeoutMs);
    long Scans() const { return scans_; }
    long Changes() const { return changes_; }  // scans that differed from the one before

private:
    struct Scan {
        Clock::time_point at;
        bool changed = false;
    };
    void Read();
    void OnReport(const uint8_t* report, size_t length, Clock::time_point at);

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<long> scans_{0};
    std::atomic<long> changes_{0};
    std::vector<uint8_t> assembling_;  // the reader thread's
    std::vector<uint8_t> previous_;    // the reader thread's
    std::mutex lock_;
    std::deque<Scan> recent_;  // under lock_
    std::thread reader_;
};

}  // namespace skyplate::latency
