#pragma once
// The answer to the RPC channel's frame-health request (command RPC_COMMAND_FRAME_HEALTH, server key of
// the frame): what the service measures of one frame's scans and link, for the configuration program's
// Frame Health window and the builder's /Health verb. Little-endian, in this order:
//
//   u8  version (1)          u8  flags (bit 0: armed now, bit 1: infrared frame)
//   u16 LEDs X               u16 LEDs Y              u16 window (scans the shares cover)
//   f32 scans per second over the last second        f32 scans per second since arming
//   u32 scans since arming   u32 scans in all (every session)   f32 seconds since the last scan (-1: none yet)
//   u16 masked LEDs          u16 LEDs whose straight beam never arrived   f32 oblique-beam coverage (0..1)
//   u32 reassembly failures  u32 checksum failures   u32 short reports
//   u32 watchdog feeds       u32 frame resets        u32 session restarts
//   u16 touches now          u32 touches in the last minute
//   LEDs X + LEDs Y state bytes, X row first, each row in LED order
//
// A state byte: bit 7 set when the learned background mask has the LED's straight beam as blocked; bits
// 0..6 the share of the window's scans in which the straight beam arrived, 0..100 %, or 127 when the LED
// has sent no beam at all (straight or oblique) since arming.
#include <cstdint>
#include <optional>
#include <vector>

namespace skyplate::protocol {

struct FrameHealthReport {
    static constexpr uint8_t kVersion = 1;
    static constexpr uint8_t kLearnedBlocked = 0x80;
    static constexpr uint8_t kShareBits = 0x7F;
    static constexpr uint8_t kNoBeamEver = 127;

    bool armed = false;
    bool infrared = false;
    uint16_t window = 0;
    float scansPerSecond = 0;
    float scansPerSecondSinceArming = 0;
    uint32_t scans = 0;       // since arming
    uint32_t scansTotal = 0;  // over every session of the frame
    float secondsSinceLastScan = -1;
    uint16_t maskedLeds = 0;
    uint16_t straightNeverArrived = 0;
    float obliqueCoverage = 0;
    uint32_t reassemblyFailures = 0;
    uint32_t checksumFailures = 0;
    uint32_t shortReports = 0;
    uint32_t watchdogFeeds = 0;
    uint32_t frameResets = 0;
    uint32_t sessionRestarts = 0;
    uint16_t touchesNow = 0;
    uint32_t touchesPerMinute = 0;
    std::vector<uint8_t> ledsX;  // state bytes
    std::vector<uint8_t> ledsY;

    static uint8_t StateByte(int sharePercent, bool learnedBlocked, bool noBeamEver);
};

// What a state byte says about the LED's straight beam.
enum class BeamState { Lit, Intermittent, Blocked, LearnedBlocked, Dead };
constexpr int kLitShare = 90;      // % of the window's scans at or above which a beam counts as lit
constexpr int kBlockedShare = 10;  // % at or below which it counts as blocked
BeamState StateOf(uint8_t stateByte);

// The encoded report; empty when it would not fit maxLength bytes.
std::vector<uint8_t> EncodeFrameHealthReport(const FrameHealthReport& report, size_t maxLength);
// Nothing for an answer that is too short, of another version or whose LED counts exceed its length.
std::optional<FrameHealthReport> DecodeFrameHealthReport(const uint8_t* bytes, size_t length);

}  // namespace skyplate::protocol
