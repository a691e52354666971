#pragma once
// What the service measures of one frame for installers and fleets: scan rate, the share of recent scans
// in which each LED's straight beam arrived, the learned background mask, LEDs that sent no beam at all,
// oblique-beam coverage, link faults, watchdog feeds, frame resets, session restarts and touches. The
// figures outlive the frame's sessions and its packet servers: the board (FrameHealthBoard.h) keeps one per
// frame identifier for the service's life.
//
// Threads: the scan path (the talk thread of an armed infrared session) calls OnScanWords and OnTouches,
// the session thread Arm, Disarm and the counts; the RPC channel and the metrics endpoint call Report. One
// lock guards everything; the scan path holds it for one pass over the frame's words.
#include <bitset>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Protocol/FrameHealthReport.h"
#include "SkyPlateService/device/LinkCounters.h"
#include "SkyPlateService/engine/RecentEvents.h"
#include "SkyPlateService/engine/TouchTable.h"
#include "Tessellor/include/Tessellor.h"

namespace skyplate::service::engine {

class FrameHealth {
public:
    using Clock = std::chrono::steady_clock;
    // Scans the straight-beam shares cover (2 s at 100 scans a second): the last complete window of this
    // many scans, or the scans of the first window while it fills. Whole windows rather than a sliding one,
    // so that the scan path only adds a bit per LED.
    static constexpr int kWindow = 200;
    // The learned mask and the oblique beams are read every this many scans: the mask changes at most every
    // third scan, and a look at every scan would cost the scan path more than the rest together.
    static constexpr int kSlowEvery = 8;

    FrameHealth(std::string identifier, unsigned serverKey) : identifier_(std::move(identifier)), serverKey_(serverKey) {}

    const std::string& Identifier() const { return identifier_; }
    unsigned ServerKey() const;
    bool Armed() const;

    // After each set-up of the core library for the frame: starts the per-LED figures afresh for the
    // context's geometry and counts the link of the frame's current packet server.
    void Arm(const ScreenContext& screen, unsigned serverKey, std::shared_ptr<const ZelSource::LinkCounters> link,
             Clock::time_point now);
    void Disarm();

    // The scan path: the words after SkyplateDataFix (before masking), and the touches the scan gave.
    void OnScanWords(const ScreenContext& screen, Clock::time_point now);
    void OnTouches(const TouchRecord* records, int count, Clock::time_point now);

    void CountWatchdogFeed();
    void CountFrameGone();  // the frame left while a session was armed (a restart of its own, or a cable)

    protocol::FrameHealthReport Report(Clock::time_point now) const;

private:
    static constexpr int kMostLeds = TESSELLOR_MAX_WORDS;
    using LedBits = std::bitset<kMostLeds>;

    // LEDs are numbered X row first, then Y, each in LED order.
    int StraightBitOf(int led) const { return led < ledsX_ ? halfX_ : halfY_; }
    // One row's pass of the scan path: `count` LEDs from number `firstLed`, whose words run from `firstWord`
    // by `step`; with `slow`, the mask and the oblique beams too.
    void PassRow(const ScreenContext& screen, int firstLed, int count, int firstWord, int step, int half, bool slow);
    uint32_t LinkTotal(std::atomic<uint32_t> ZelSource::LinkCounters::*counter, uint32_t base) const;

    const std::string identifier_;
    mutable std::mutex lock_;
    unsigned serverKey_;
    bool armed_ = false;
    int arms_ = 0;
    int ledsX_ = 0, ledsY_ = 0, extraX_ = 0, extraY_ = 0, nY_ = 0, halfX_ = 0, halfY_ = 0;
    Clock::time_point armedAt_{};
    Clock::time_point lastScan_{};
    uint32_t scans_ = 0;       // since arming
    uint32_t scansTotal_ = 0;  // over every session
    RecentEvents scanTimes_{1024};
    RecentEvents touchStarts_{4096};

    int windowScans_ = 0;                                                     // scans in the window that fills
    std::vector<uint16_t> straightCounts_ = std::vector<uint16_t>(kMostLeds);  // per LED, the window that fills
    std::vector<uint16_t> lastWindow_ = std::vector<uint16_t>(kMostLeds);      // per LED, the last whole window
    bool windowDone_ = false;                                                 // lastWindow_ holds one
    LedBits learnedBlocked_;                                                 // as of the last slow look
    std::vector<uint16_t> seenWords_ = std::vector<uint16_t>(kMostLeds);     // beams that arrived since arming
    int obliqueLitNow_ = 0;     // oblique beams that arrived in the scan of the last slow look
    int obliqueLitCounting_ = 0;

    std::vector<int32_t> touchesNow_;
    std::vector<int32_t> previousTouches_;  // kept to spare the scan path an allocation
    uint32_t watchdogFeeds_ = 0;
    uint32_t frameResets_ = 0;
    std::shared_ptr<const ZelSource::LinkCounters> link_;
    // Counts of the packet servers before the current one.
    uint32_t reassemblyBase_ = 0, checksumBase_ = 0, shortBase_ = 0;
};

}  // namespace skyplate::service::engine
