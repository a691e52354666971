// Where single payload bits land, worked out by hand from the formats. The
// round trips share the layout tables with the decoders; these cases pin the
// tables themselves.
#include "Tessellor/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace tessellor::test {
namespace {

struct BitCase {
    const char* what;
    codec::FrameGeometry geometry;
    size_t payloadBytes;
    uint8_t background;  // every other payload byte
    size_t byte;
    uint8_t value;
    bool runLength;  // append the end mark of format E
    int word;        // the one word that must come out non-zero
    uint16_t expected;
};

const codec::FrameGeometry kB{26.0f, 87, 51, 7, 7, 13, 9};
const codec::FrameGeometry kC{24.0f, 100, 56, 7, 7, 16, 16};
const codec::FrameGeometry kE7{65.0f, 288, 162, 7, 7, 12, 10};
const codec::FrameGeometry kF{55.0f, 240, 135, 15, 15, 4, 4};
const codec::FrameGeometry kPlain{32.0f, 140, 80, 9, 9, 5, 5};
const codec::FrameGeometry kD7{24.0f, 104, 58, 7, 7, 10, 10};
const codec::FrameGeometry kD23{23.0f, 100, 56, 7, 7, 12, 20};

const BitCase kCases[] = {
    // B: pair 3-4 starts at byte 16; row 4 (lane 1) bit 0 is the straight beam of X LED 0.
    {"B straight X LED 0", kB, 94, 0x00, 17, 0x80, false, 51 + 0, 1u << 3},
    // B: row 3 skips 13 bits; its bit 13 (byte 16 + 2, bit 2) is direction +1 of X LED 0.
    {"B +1 of X LED 0", kB, 94, 0x00, 18, 0x04, false, 51 + 0, 1u << 2},
    // B: pair 10-11 starts at byte 80; row 11's bit 50 lies in its partial byte (start bit 6).
    {"B partial byte of row 11", kB, 94, 0x00, 93, 0x10, false, 50, 1u << 3},
    // C: inverted; receiver 5 bit 0 is the beam from LED 5 + 3 * 16, direction -3.
    {"C direction -3", kC, 156, 0xFF, 5, static_cast<uint8_t>(~0x01), false, 53, 1u << 6},
    // C: X receiver 60 bit 6 is the beam from X LED 60 - 48, direction +3.
    {"C direction +3", kC, 156, 0xFF, 56 + 60, static_cast<uint8_t>(~0x40), false, 56 + 12, 1u << 0},
    // C: X receiver 60 bit 4 comes from X LED 44, direction +1.
    {"C direction +1", kC, 156, 0xFF, 56 + 60, static_cast<uint8_t>(~0x10), false, 56 + 44, 1u << 2},
    // E7: receiver bit 5 comes from LED r + 3 * gap (direction -3), bit 6 from r - 3 * gap.
    {"E7 bit 5", kE7, 450, 0x00, 0, 0x20, true, 30, 1u << 6},
    {"E7 bit 6", kE7, 450, 0x00, 162 + 100, 0x40, true, 162 + 64, 1u << 0},
    // F: byte 0 bit 0 -> word bit 1 of the first word; the fix reverses the
    // words and mirrors bits 0..14: last word, bit 13.
    {"F first byte", kF, 375, 0x00, 0, 0x01, false, 374, 1u << 13},
    // Plain words, X row first: word 12 (rotated left by 12 / 5 = 2) with only
    // bit 3 blocked ends up as word 220 - 1 - 12, bit 14 - 5.
    {"plain word", kPlain, 440, 0xFF, 2 * 12, static_cast<uint8_t>(~0x08), false, 207, 1u << 9},
    // D, 7 beams: complemented, then rotated by 3 - (index / gap) towards bit 0.
    {"D Y group 2", kD7, 162, 0xFF, 25, static_cast<uint8_t>(~0x08), false, 25, 1u << 2},
    {"D Y group 5", kD7, 162, 0xFF, 55, static_cast<uint8_t>(~0x08), false, 55, 1u << 5},
    {"D X group 0", kD7, 162, 0xFF, 58, static_cast<uint8_t>(~0x08), false, 58, 1u << 0},
    // D, the 23-inch gap 12/20 model: complemented, bits 0..6 reversed.
    {"D 23-inch", kD23, 156, 0xFF, 3, static_cast<uint8_t>(~0x01), false, 3, 1u << 6},
};

class PayloadLayout : public ::testing::TestWithParam<BitCase> {};

TEST_P(PayloadLayout, OneBitLandsInOneWord) {
    const BitCase& c = GetParam();
    ContextPtr ctx = SetUpContext(c.geometry, 0, 0);
    std::vector<uint8_t> payload(c.payloadBytes, c.background);
    payload[c.byte] = c.value;
    if (c.runLength) payload.insert(payload.end(), {0xFF, 0xFF, 0x00, 0x00});
    SkyPlateDataFill(ctx.get(), payload.data(), static_cast<int>(payload.size()));
    SkyplateDataFix(ctx.get());
    for (int w = 0; w < ctx->ledTotal; ++w)
        ASSERT_EQ(+ctx->beamWords[w], w == c.word ? c.expected : 0) << c.what << ", word " << w;
}

INSTANTIATE_TEST_SUITE_P(Formats, PayloadLayout, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace tessellor::test
