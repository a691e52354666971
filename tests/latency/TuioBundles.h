#pragma once
// The service's TUIO output as the benchmark reads it: the test support's receiver on UDP 127.0.0.1:3333
// (every datagram stamped by the kernel on arrival) and its strict OSC decoder, each bundle turned into the
// touches it sets, so that the benchmark can find the first bundle that carries a touch.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "tests/support/DatagramReceiver.h"
#include "tests/support/TouchStreams.h"

namespace skyplate::latency {

using Clock = std::chrono::steady_clock;

struct ArrivedBundle {
    Clock::time_point at;
    tests::TouchFrame frame;
};

class TuioBundles {
public:
    TuioBundles() : receiver_(tests::kTuioPort) {}

    bool Bound() const { return receiver_.Bound(); }
    // The first bundle that arrived at or after `after` and satisfies the condition; none within timeoutMs.
    std::optional<ArrivedBundle> FirstAfter(Clock::time_point after,
                                            const std::function<bool(const tests::TouchFrame&)>& condition,
                                            unsigned timeoutMs);
    // The bundles that arrived from `from` until before `until`.
    std::vector<ArrivedBundle> Between(Clock::time_point from, Clock::time_point until);
    long Foreign() const { return foreign_; }  // datagrams that were no TUIO cursor bundle

private:
    void ParseNew();                                    // parses what arrived since the last call
    size_t FirstAtOrAfter(Clock::time_point at) const;  // index into bundles_

    tests::DatagramReceiver receiver_;
    size_t parsed_ = 0;                   // datagrams looked at
    std::vector<ArrivedBundle> bundles_;  // in order of arrival
    long foreign_ = 0;
};

}  // namespace skyplate::latency
