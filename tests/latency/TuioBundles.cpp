/*
 * Turns the datagrams that the support receiver collects, each stamped in microseconds on arrival,
 * into ArrivedBundle records that the benchmark can search by time. Nothing runs in the
 * background: ParseNew, called at the start of FirstAfter and Between and between waits, decodes
 * only the datagrams past parsed_ on the caller's thread. TUIO cursor bundles go into bundles_ and
 * everything else only raises foreign_. Both searches binary-search bundles_ by arrival, so they
 * rely on the receiver handing datagrams over in arrival order.
 */
#include "tests/latency/TuioBundles.h"

#include <algorithm>
#include <string>

#include "tests/support/OscStrict.h"

namespace skyplate::latency {

namespace {

const char* const kCursorAddress = "/tuio/2Dcur";

// The cursor messages of one classic TUIO bundle; false for anything else.
bool CursorFrame(const std::string& datagram, tests::TouchFrame& frame) {
    tests::OscBundle bundle;
    std::string error;
    if (!tests::DecodeBundle(datagram, bundle, error)) return false;
    for (const tests::OscMessage& message : bundle.messages) {
        const auto& args = message.arguments;
        // A message with another address, no arguments or a non-string first argument is skipped,
        // not rejected, so it leaves the rest of the bundle usable.
        if (message.address != kCursorAddress || args.empty() || args[0].type != 's') continue;
        const std::string& kind = args[0].s;
        if (kind == "set" && args.size() >= 4 && args[1].type == 'i' && args[2].type == 'f' && args[3].type == 'f')
            frame.touches.push_back({args[1].i, args[2].f, args[3].f});
        else if (kind == "alive")
            for (size_t i = 1; i < args.size(); ++i) frame.alive.push_back(args[i].i);
        else if (kind == "fseq" && args.size() == 2)
            frame.fseq = args[1].i;
    }
    // A bundle counts as a cursor frame only once an fseq message set the sequence; a valid OSC
    // bundle without one is counted as foreign.
    return frame.fseq >= 0;
}

// The microseconds are placed on Clock's own epoch, so these stamps compare directly with
// Clock::now() and with ScanWatcher's scan stamps, which are built the same way.
Clock::time_point FromMicroseconds(int64_t us) { return Clock::time_point(std::chrono::microseconds(us)); }

}  // namespace

void TuioBundles::ParseNew() {
    std::vector<tests::Datagram> fresh = receiver_.ReceivedFrom(parsed_);
    // parsed_ counts foreign datagrams too, so each datagram is decoded exactly once.
    parsed_ += fresh.size();
    for (const tests::Datagram& datagram : fresh) {
        ArrivedBundle bundle{FromMicroseconds(datagram.arrivedUs), {}};
        if (CursorFrame(datagram.bytes, bundle.frame))
            bundles_.push_back(std::move(bundle));
        else
            ++foreign_;
    }
}

// For stamps 10, 20, 30 ms and at = 20 ms this gives index 1; an `at` past the last stamp gives
// bundles_.size().
size_t TuioBundles::FirstAtOrAfter(Clock::time_point at) const {
    return static_cast<size_t>(std::lower_bound(bundles_.begin(), bundles_.end(), at,
                                                [](const ArrivedBundle& b, Clock::time_point t) { return b.at < t; }) -
                               bundles_.begin());
}

std::optional<ArrivedBundle> TuioBundles::FirstAfter(Clock::time_point after,
                                                     const std::function<bool(const tests::TouchFrame&)>& condition,
                                                     unsigned timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ParseNew();
    // next survives the waits, so bundles already rejected by the condition are not tested again.
    for (size_t next = FirstAtOrAfter(after);;) {
        for (; next < bundles_.size(); ++next)
            if (condition(bundles_[next].frame)) return bundles_[next];
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // A remainder of 0.6 ms truncates to 0; the floor of 1 ms keeps that from becoming a wait
        // that returns at once and spins.
        receiver_.WaitBeyond(parsed_, static_cast<unsigned>(std::max<long long>(1, left)));
        ParseNew();
    }
}

// The range is half-open: a bundle stamped exactly at `until` is left out.
std::vector<ArrivedBundle> TuioBundles::Between(Clock::time_point from, Clock::time_point until) {
    ParseNew();
    std::vector<ArrivedBundle> found;
    for (size_t i = FirstAtOrAfter(from); i < bundles_.size() && bundles_[i].at < until; ++i)
        found.push_back(bundles_[i]);
    return found;
}

}  // namespace skyplate::latency
