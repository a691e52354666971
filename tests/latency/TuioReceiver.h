#pragma once
// The service's TUIO output received on UDP 127.0.0.1:3333 by a thread of our own, every bundle stamped
// with its arrival, so that the benchmark can tell when the first datagram carrying a touch arrived.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "tests/support/TouchStreams.h"

namespace skyplate::latency {

using Clock = std::chrono::steady_clock;

struct ArrivedBundle {
    Clock::time_point at;
    tests::TouchFrame frame;
};

// Parses one OSC bundle of TUIO cursor messages; false for anything else.
bool ParseTuioBundle(const uint8_t* bytes, size_t length, tests::TouchFrame& frame);

class TuioReceiver {
public:
    TuioReceiver();
    ~TuioReceiver();
    TuioReceiver(const TuioReceiver&) = delete;
    TuioReceiver& operator=(const TuioReceiver&) = delete;

    bool Bound() const { return fd_ >= 0; }
    // The first bundle that arrived at or after `after` and satisfies the condition; none within
    // timeoutMs.
    std::optional<ArrivedBundle> FirstAfter(Clock::time_point after,
                                            const std::function<bool(const tests::TouchFrame&)>& condition,
                                            unsigned timeoutMs);
    long Foreign() const { return foreign_; }

private:
    void Receive();

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<long> foreign_{0};
    std::mutex lock_;
    std::deque<ArrivedBundle> recent_;  // under lock_
    std::thread receiver_;
};

}  // namespace skyplate::latency
