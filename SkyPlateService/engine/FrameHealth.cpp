/*
 * Keeps one frame's figures behind a single mutex, so scan-path updates and reports never
 * interleave. Arm resets the per-LED arrays for a screen geometry and carries the previous link's
 * counters into running bases. OnScanWords and OnTouches then update the figures from the scan
 * path, and Report turns them into a protocol report. Straight-beam counts fill a window of
 * kWindow scans and then move to lastWindow_ whole. The learned mask and the oblique beams are
 * sampled only on the slow scans.
 */
#include "SkyPlateService/engine/FrameHealth.h"

#include <algorithm>
#include <cmath>

namespace skyplate::service::engine {

namespace {

int Popcount(uint16_t bits) { return __builtin_popcount(bits); }

float Seconds(FrameHealth::Clock::duration span) { return std::chrono::duration<float>(span).count(); }

}  // namespace

unsigned FrameHealth::ServerKey() const {
    std::lock_guard<std::mutex> guard(lock_);
    return serverKey_;
}

bool FrameHealth::Armed() const {
    std::lock_guard<std::mutex> guard(lock_);
    return armed_;
}

void FrameHealth::Arm(const ScreenContext& screen, unsigned serverKey,
                      std::shared_ptr<const ZelSource::LinkCounters> link, Clock::time_point now) {
    std::lock_guard<std::mutex> guard(lock_);
    serverKey_ = serverKey;
    ++arms_;
    armed_ = true;
    extraX_ = screen.extraX;
    extraY_ = screen.extraY;
    nY_ = screen.nY;
    // The X row may take every slot, and the Y row only what is left, so ledsX_ + ledsY_ never
    // exceeds the per-LED arrays. For example, nX = 100 with extraX = 2 gives 96 X LEDs.
    ledsX_ = std::clamp(screen.nX - 2 * screen.extraX, 0, kMostLeds);
    ledsY_ = std::clamp(screen.nY - 2 * screen.extraY, 0, kMostLeds - ledsX_);
    halfX_ = screen.halfX;
    halfY_ = screen.halfY;
    armedAt_ = now;
    lastScan_ = {};
    scans_ = 0;
    scanTimes_.Clear();
    windowScans_ = 0;
    windowDone_ = false;
    std::fill(straightCounts_.begin(), straightCounts_.end(), 0);
    std::fill(seenWords_.begin(), seenWords_.end(), 0);
    learnedBlocked_.reset();
    obliqueLitNow_ = 0;
    touchesNow_.clear();
    // A new packet server's counters start again from zero, so the old link's final counts move
    // into the bases and the reported totals keep rising. Passing the same link again adds
    // nothing.
    if (link != link_) {
        if (link_) {
            reassemblyBase_ += link_->reassemblyFailures.load();
            checksumBase_ += link_->checksumFailures.load();
            shortBase_ += link_->shortReports.load();
        }
        link_ = std::move(link);
    }
}

void FrameHealth::Disarm() {
    std::lock_guard<std::mutex> guard(lock_);
    armed_ = false;
    touchesNow_.clear();
}

void FrameHealth::PassRow(const ScreenContext& screen, int firstLed, int count, int firstWord, int step, int half,
                          bool slow) {
    // Each LED's word holds its straight beam at bit `half` and its oblique beams in the other
    // bits. The counts add one whenever the straight bit is set, and seen keeps every bit that has
    // arrived since arming.
    uint16_t* counts = &straightCounts_[size_t(firstLed)];
    uint16_t* seen = &seenWords_[size_t(firstLed)];
    // The context is packed: its words are read as its members, never through a pointer of our own.
    for (int i = 0; i < count; ++i) {
        const uint16_t beams = screen.beamWords[firstWord + step * i];
        seen[i] |= beams;
        counts[i] = uint16_t(counts[i] + ((beams >> half) & 1u));
    }
    if (!slow) return;
    // On slow scans the oblique beams are every bit but the straight one. An LED counts as
    // learned-blocked when the background mask lacks its straight bit.
    const uint16_t straightBit = uint16_t(1u << half);
    for (int i = 0; i < count; ++i) {
        const uint16_t beams = screen.beamWords[firstWord + step * i];
        obliqueLitCounting_ += Popcount(uint16_t(beams & ~straightBit));
        learnedBlocked_[size_t(firstLed + i)] = !(screen.backgroundMask[firstWord + step * i] & straightBit);
    }
}

void FrameHealth::OnScanWords(const ScreenContext& screen, Clock::time_point now) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!armed_) return;
    ++scans_;
    ++scansTotal_;
    lastScan_ = now;
    scanTimes_.Add(now);
    // The slow scans are scans 1, 9, 17 and so on.
    const bool slow = scans_ % kSlowEvery == 1;  // the first scan of each session included
    // This sum is reset on every scan but only published on slow scans, because PassRow adds to it
    // only then.
    obliqueLitCounting_ = 0;
    // The X words run forward from nY_ + extraX_. The Y words run backward from nY_ - 1 - extraY_
    // (with nY_ = 50 and extraY_ = 2: words 47, 46, ...), numbered as LEDs after the X row.
    PassRow(screen, 0, ledsX_, nY_ + extraX_, 1, halfX_, slow);
    PassRow(screen, ledsX_, ledsY_, nY_ - 1 - extraY_, -1, halfY_, slow);
    if (slow) obliqueLitNow_ = obliqueLitCounting_;
    // On the 200th scan the finished counts become lastWindow_, and a new window starts from zero.
    if (++windowScans_ == kWindow) {
        lastWindow_.swap(straightCounts_);
        std::fill(straightCounts_.begin(), straightCounts_.end(), 0);
        windowScans_ = 0;
        windowDone_ = true;
    }
}

void FrameHealth::OnTouches(const TouchRecord* records, int count, Clock::time_point now) {
    std::lock_guard<std::mutex> guard(lock_);
    // A touch whose identifier the previous scan did not have has just started.
    previousTouches_.swap(touchesNow_);
    touchesNow_.clear();
    for (int i = 0; i < count; ++i) {
        const int32_t id = records[i].identifier;
        if (std::find(previousTouches_.begin(), previousTouches_.end(), id) == previousTouches_.end())
            touchStarts_.Add(now);
        touchesNow_.push_back(records[i].identifier);
    }
}

void FrameHealth::CountWatchdogFeed() {
    std::lock_guard<std::mutex> guard(lock_);
    ++watchdogFeeds_;
}

void FrameHealth::CountFrameGone() {
    std::lock_guard<std::mutex> guard(lock_);
    ++frameResets_;
}

uint32_t FrameHealth::LinkTotal(std::atomic<uint32_t> ZelSource::LinkCounters::*counter, uint32_t base) const {
    // The counter of the current link is added to the carried base. Without a link, only the base
    // counts.
    return base + (link_ ? ((*link_).*counter).load() : 0);
}

protocol::FrameHealthReport FrameHealth::Report(Clock::time_point now) const {
    std::lock_guard<std::mutex> guard(lock_);
    protocol::FrameHealthReport r;
    r.armed = armed_;
    r.infrared = arms_ > 0;
    // Until the first window completes, shares are taken over the scans of the window still
    // filling.
    const int window = windowDone_ ? kWindow : windowScans_;
    const std::vector<uint16_t>& counts = windowDone_ ? lastWindow_ : straightCounts_;
    r.window = static_cast<uint16_t>(window);
    r.scans = scans_;
    r.scansTotal = scansTotal_;
    r.scansPerSecond = static_cast<float>(scanTimes_.Within(now, std::chrono::seconds(1)));
    const float armedFor = Seconds(now - armedAt_);
    // Zero before the first arm, and zero when no time has passed, which keeps the division
    // defined.
    r.scansPerSecondSinceArming = arms_ > 0 && armedFor > 0 ? static_cast<float>(scans_) / armedFor : 0;
    // -1 marks that no scan has arrived since arming.
    r.secondsSinceLastScan = scans_ > 0 ? Seconds(now - lastScan_) : -1;
    int seenOblique = 0;
    for (int led = 0; led < ledsX_ + ledsY_; ++led) {
        const uint16_t seen = seenWords_[size_t(led)];
        const uint16_t straightBit = uint16_t(1u << StraightBitOf(led));
        const bool noBeam = scans_ > 0 && seen == 0;
        // The share is a rounded percentage of the window: for example, 150 straight arrivals in
        // 200 scans gives 75.
        const int share = window ? int(std::lround(100.0 * counts[size_t(led)] / window)) : 0;
        const uint8_t state = protocol::FrameHealthReport::StateByte(share, learnedBlocked_[size_t(led)], noBeam);
        (led < ledsX_ ? r.ledsX : r.ledsY).push_back(state);
        if (learnedBlocked_[size_t(led)]) ++r.maskedLeds;
        // Counts LEDs whose straight beam has never arrived once since arming.
        if (scans_ > 0 && !(seen & straightBit)) ++r.straightNeverArrived;
        seenOblique += Popcount(uint16_t(seen & ~straightBit));
    }
    // Oblique beams lit in the last slow scan, divided by every oblique beam seen since arming.
    r.obliqueCoverage = seenOblique ? float(obliqueLitNow_) / float(seenOblique) : 0;
    r.reassemblyFailures = LinkTotal(&ZelSource::LinkCounters::reassemblyFailures, reassemblyBase_);
    r.checksumFailures = LinkTotal(&ZelSource::LinkCounters::checksumFailures, checksumBase_);
    r.shortReports = LinkTotal(&ZelSource::LinkCounters::shortReports, shortBase_);
    r.watchdogFeeds = watchdogFeeds_;
    r.frameResets = frameResets_;
    // The first arm is the first session, so restarts are the arms after it.
    r.sessionRestarts = static_cast<uint32_t>(std::max(arms_ - 1, 0));
    r.touchesNow = static_cast<uint16_t>(touchesNow_.size());
    r.touchesPerMinute = static_cast<uint32_t>(touchStarts_.Within(now, std::chrono::minutes(1)));
    return r;
}

}  // namespace skyplate::service::engine
