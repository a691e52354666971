// Responsive profile: a 1-euro filter per touch and axis (Casiez, Roussel and
// Vogel, CHI 2012). A low-pass filter whose cut-off grows with the filtered
// speed: a still finger gets a low cut-off (no jitter), a moving one a high
// cut-off (little lag). It runs on the scan time, so a frame that scans at
// another rate, or drops a scan, keeps the same feel. In front of it, a still
// touch is held within the band its beams allow (HeldSample).
#include "Tessellor/src/tracking_profile.h"

#include <cmath>
#include <ctime>

namespace tessellor {
namespace {

constexpr double kPi = 3.14159265358979323846;
// A scan period outside these bounds is a stall or a burst of queued packets,
// not the finger's motion: it is held at the bound.
constexpr double kMinPeriodS = 0.001;
constexpr double kMaxPeriodS = 0.1;

double Alpha(double cutoffHz, double periodS) {
    const double tau = 1.0 / (2.0 * kPi * cutoffHz);
    return 1.0 / (1.0 + tau / periodS);
}

// The beams fix a touch's centre only to a band around the detected one:
// where few oblique beams cross (near the edges) the detected centre of a
// still finger flips between lattice positions up to a beam pitch apart,
// which a filter cannot tell from the start of a drag. So the measurement is
// taken as the set of centres the beams allow, the detected centre plus or
// minus one pitch. While the filtered position lies in that set the scan
// shows no motion and the filter is fed the position itself; when the set
// moves on, the filter is fed its nearest point, and once the set lies wholly
// past the position (farther than its own width), the detected centre itself.
// The set narrows as the touch speeds up and is gone from kHoldSpeedMmS on, so
// a drag keeps the filter's own lag.
constexpr double kHoldBandPitches = 1.0;
constexpr double kHoldSpeedMmS = 10.0;

// The hold lets go of a touch whose detected centre has stood off the held
// position, steady within kSteadyMm, for kSustainS: a still finger's centre
// flips between lattice positions and back, a moved finger's stays. Once let
// go, the filter is fed the detected centre until it is within kCaughtUpMm.
constexpr double kSteadyMm = 0.3;
constexpr double kOffsetMm = 0.5;
constexpr double kSustainS = 0.1;
constexpr double kCaughtUpMm = 0.3;

void UpdateRelease(TouchFilter& filter, double x, double y, int64_t now) {
    SteadyOffset& o = filter.offset;
    const double off = std::hypot(x - filter.x.value, y - filter.y.value);
    if (o.released) {
        if (off < kCaughtUpMm) o = SteadyOffset{0.0, 0.0, 0, 0};
        return;
    }
    if (off <= kOffsetMm) {
        o.sinceNs = 0;
        return;
    }
    if (o.sinceNs == 0 || std::hypot(x - o.x, y - o.y) > kSteadyMm) {
        o = SteadyOffset{x, y, now, 0};
        return;
    }
    if (double(now - o.sinceNs) * 1.0e-9 >= kSustainS) o.released = 1;
}

double HeldSample(const FilterAxis& axis, double sample, double pitchMm, double speedMmS) {
    const double h = kHoldBandPitches * pitchMm * (1.0 - speedMmS / kHoldSpeedMmS);
    if (h <= 0.0 || std::fabs(axis.value - sample) > 2.0 * h) return sample;
    return axis.value < sample - h ? sample - h : axis.value > sample + h ? sample + h : axis.value;
}

void Step(FilterAxis& axis, double sample, double periodS, const TrackingProfile& p) {
    const double rawSpeed = (sample - axis.value) / periodS;
    axis.speed += Alpha(p.derivativeCutoffHz, periodS) * (rawSpeed - axis.speed);
    const double cutoff = p.minCutoffHz + p.beta * std::fabs(axis.speed);
    axis.value += Alpha(cutoff, periodS) * (sample - axis.value);
}

int64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The scan's own time: the fixed period of a replay, else the arrival time the
// caller gave for this scan, else the clock now.
int64_t ScanTimeNs(ProfileArea& area) {
    const int64_t given = area.givenTimeNs;
    area.givenTimeNs = 0;
    if (area.settings.scanPeriodMs <= 0.0f) return given > 0 ? given : MonotonicNs();
    ++area.scanCount;
    return int64_t(double(area.scanCount) * double(area.settings.scanPeriodMs) * 1.0e6);
}

void ReleaseUnreported(const ScreenContext& ctx, ProfileArea& area) {
    bool reported[TESSELLOR_MAX_IDS] = {};
    for (int b = 0; b < ctx.blobCount; ++b) {
        const int id = ctx.blobs[b].id;
        if (id >= 0 && id < TESSELLOR_MAX_IDS) reported[id] = true;
    }
    for (int id = 0; id < TESSELLOR_MAX_IDS; ++id)
        if (!reported[id]) area.filters[id].active = 0;
}

}  // namespace

void FilterOutputPositions(ScreenContext& ctx) {
    ProfileArea& area = Profile(ctx);
    const int64_t now = ScanTimeNs(area);
    ReleaseUnreported(ctx, area);
    // Millimetres per normalised unit, as the path smoothing measures them.
    const double mmX = double(ctx.nX) * ctx.mmPerLed;
    const double mmY = double(ctx.nY) * ctx.mmPerLed;
    // One LED of the physical rows in those millimetres (the output spans those rows).
    const int physicalX = ctx.nX - 2 * ctx.extraX, physicalY = ctx.nY - 2 * ctx.extraY;
    const double pitchX = physicalX > 0 ? mmX / physicalX : 0.0, pitchY = physicalY > 0 ? mmY / physicalY : 0.0;
    for (int b = 0; b < ctx.blobCount; ++b) {
        BlobRecord& touch = ctx.blobs[b];
        const int id = touch.id;
        if (id < 0 || id >= TESSELLOR_MAX_IDS || mmX <= 0.0 || mmY <= 0.0) continue;
        TouchFilter& filter = area.filters[id];
        const double x = double(touch.x) * mmX, y = double(touch.y) * mmY;
        if (!filter.active) {
            filter = TouchFilter{1, now, {x, 0.0}, {y, 0.0}, {0.0, 0.0, 0, 0}};
            continue;
        }
        double period = double(now - filter.lastTimeNs) * 1.0e-9;
        period = period < kMinPeriodS ? kMinPeriodS : period > kMaxPeriodS ? kMaxPeriodS : period;
        filter.lastTimeNs = now;
        const double speed = std::hypot(filter.x.speed, filter.y.speed);
        UpdateRelease(filter, x, y, now);
        const bool held = !filter.offset.released;
        Step(filter.x, held ? HeldSample(filter.x, x, pitchX, speed) : x, period, area.settings);
        Step(filter.y, held ? HeldSample(filter.y, y, pitchY, speed) : y, period, area.settings);
        touch.x = float(filter.x.value / mmX);
        touch.y = float(filter.y.value / mmY);
    }
}

}  // namespace tessellor
