/*
 * Encodes and decodes the frame-health answer, and packs or classifies the per-LED state bytes.
 * Writer appends little-endian fields to a growing vector, and Reader moves a pointer forward over
 * a buffer already checked to be long enough. EncodeFrameHealthReport and DecodeFrameHealthReport
 * visit the fields in the same order, so a field added to one must go in the same place in the
 * other and be counted in kHeadLength.
 */
#include "Protocol/FrameHealthReport.h"

#include <algorithm>
#include <cstring>

#include "Protocol/ByteCodec.h"

namespace skyplate::protocol {

namespace {

// The fixed head before the LED state bytes, 66 bytes: version and flags, three u16 counts, five
// 32-bit scan fields, two u16 LED counts, the oblique coverage, six u32 counters, then touches now
// and touches per minute.
constexpr size_t kHeadLength = 2 + 3 * 2 + 5 * 4 + 2 * 2 + 4 + 6 * 4 + 2 + 4;

// Each field grows out by its size and is then written in place at the end.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) {
        out_.resize(out_.size() + 2);
        WriteU16(&out_[out_.size() - 2], v);
    }
    void U32(uint32_t v) {
        out_.resize(out_.size() + 4);
        WriteU32(&out_[out_.size() - 4], v);
    }
    void F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        U32(bits);
    }

private:
    std::vector<uint8_t>& out_;
};

// Reader checks no bounds; the caller must make sure length covers every read.
class Reader {
public:
    explicit Reader(const uint8_t* at) : at_(at) {}
    uint8_t U8() { return *at_++; }
    uint16_t U16() {
        at_ += 2;
        return ReadU16(at_ - 2);
    }
    uint32_t U32() {
        at_ += 4;
        return ReadU32(at_ - 4);
    }
    float F32() {
        const uint32_t bits = U32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    const uint8_t* At() const { return at_; }

private:
    const uint8_t* at_;
};

}  // namespace

// An LED that never sent a beam gets 127 whatever its share. Otherwise the share is clamped to
// 0..100, so 130 gives 100, and bit 7 is added when the beam is learned blocked: 95 and blocked
// gives 223.
uint8_t FrameHealthReport::StateByte(int sharePercent, bool learnedBlocked, bool noBeamEver) {
    const uint8_t share = noBeamEver ? kNoBeamEver : static_cast<uint8_t>(std::clamp(sharePercent, 0, 100));
    return static_cast<uint8_t>(share | (learnedBlocked ? kLearnedBlocked : 0));
}

// The checks run in priority order: 127 means Dead even with bit 7 set, then the learned mask
// decides, then the share thresholds, so 50 gives Intermittent and 10 gives Blocked.
BeamState StateOf(uint8_t stateByte) {
    const int share = stateByte & FrameHealthReport::kShareBits;
    if (share == FrameHealthReport::kNoBeamEver) return BeamState::Dead;
    if (stateByte & FrameHealthReport::kLearnedBlocked) return BeamState::LearnedBlocked;
    if (share >= kLitShare) return BeamState::Lit;
    if (share <= kBlockedShare) return BeamState::Blocked;
    return BeamState::Intermittent;
}

std::vector<uint8_t> EncodeFrameHealthReport(const FrameHealthReport& r, size_t maxLength) {
    std::vector<uint8_t> out;
    // The report is refused before anything is written, so a caller gets either the whole report
    // or an empty vector; LED counts above 0xFFFF would not fit their u16 fields.
    if (kHeadLength + r.ledsX.size() + r.ledsY.size() > maxLength || r.ledsX.size() > 0xFFFF ||
        r.ledsY.size() > 0xFFFF)
        return out;
    Writer w(out);
    w.U8(FrameHealthReport::kVersion);
    w.U8(static_cast<uint8_t>((r.armed ? 1 : 0) | (r.infrared ? 2 : 0)));
    w.U16(static_cast<uint16_t>(r.ledsX.size()));
    w.U16(static_cast<uint16_t>(r.ledsY.size()));
    w.U16(r.window);
    w.F32(r.scansPerSecond);
    w.F32(r.scansPerSecondSinceArming);
    w.U32(r.scans);
    w.U32(r.scansTotal);
    w.F32(r.secondsSinceLastScan);
    w.U16(r.maskedLeds);
    w.U16(r.straightNeverArrived);
    w.F32(r.obliqueCoverage);
    // The six counters, in the order the header lists them.
    for (uint32_t v : {r.reassemblyFailures, r.checksumFailures, r.shortReports, r.watchdogFeeds, r.frameResets,
                       r.sessionRestarts})
        w.U32(v);
    w.U16(r.touchesNow);
    w.U32(r.touchesPerMinute);
    out.insert(out.end(), r.ledsX.begin(), r.ledsX.end());
    out.insert(out.end(), r.ledsY.begin(), r.ledsY.end());
    return out;
}

std::optional<FrameHealthReport> DecodeFrameHealthReport(const uint8_t* bytes, size_t length) {
    // The version byte is checked here, before the Reader skips past it.
    if (!bytes || length < kHeadLength || bytes[0] != FrameHealthReport::kVersion) return std::nullopt;
    Reader in(bytes);
    FrameHealthReport r;
    in.U8();
    const uint8_t flags = in.U8();
    r.armed = flags & 1;
    r.infrared = flags & 2;
    const size_t ledsX = in.U16(), ledsY = in.U16();
    // This check can only come once the counts have been read, and it keeps the two LED rows read
    // below within length.
    if (kHeadLength + ledsX + ledsY > length) return std::nullopt;
    r.window = in.U16();
    r.scansPerSecond = in.F32();
    r.scansPerSecondSinceArming = in.F32();
    r.scans = in.U32();
    r.scansTotal = in.U32();
    r.secondsSinceLastScan = in.F32();
    r.maskedLeds = in.U16();
    r.straightNeverArrived = in.U16();
    r.obliqueCoverage = in.F32();
    for (uint32_t* v : {&r.reassemblyFailures, &r.checksumFailures, &r.shortReports, &r.watchdogFeeds, &r.frameResets,
                        &r.sessionRestarts})
        *v = in.U32();
    r.touchesNow = in.U16();
    r.touchesPerMinute = in.U32();
    r.ledsX.assign(in.At(), in.At() + ledsX);
    // The Y row starts right after the X row's ledsX bytes.
    r.ledsY.assign(in.At() + ledsX, in.At() + ledsX + ledsY);
    return r;
}

}  // namespace skyplate::protocol
