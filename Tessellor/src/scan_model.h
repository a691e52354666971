// Which payload format and which correction a frame model uses, recognised from
// its set-up values alone, and the layout tables of the bit-packed formats.
// Header-only: the payload encoders of Tessellor/codec share these rules, so a
// frame model is recognised in exactly one place.
#ifndef TESSELLOR_SRC_SCAN_MODEL_H
#define TESSELLOR_SRC_SCAN_MODEL_H

#include <cmath>

namespace tessellor {

enum class ScanFormat {
    Unchanged,   // the words keep their previous content
    A,           // 5 beams: padded direction bitmaps
    B,           // 7 beams, gap 13: interleaved bitmap pairs
    C,           // 7 beams, gap 14 or 16: inverted receiver bytes
    D,           // one byte per LED
    E5,          // large screens: run-length coded receiver bytes, 5 beams
    E7,          // the same with 7 beams
    F,           // 15 beams, fast frame: one byte per LED, odd word bits
    PlainWords,  // 16-bit little-endian words
};

enum class ModelFix {
    None,
    FastFrame15,       // reverse word order, mirror bits 0..14
    Rows89x51,         // X row first and complemented
    Reverse7Bits23,    // the 23-inch gap 12/20 model: complement, reverse 7 bits
    Rotate7,           // complement, rotate within 7 bits per gap group
    Rotate7Receivers,  // Rotate7, then receiver bytes to beam words
    PlainWords,        // complement, rotate, reverse order, mirror bits
};

// Set-up values that decide a model. nX and nY are the physical LED counts.
struct ModelKey {
    float diagonal;
    int nX, nY;
    int beamsX, beamsY;
    int gapX, gapY;
    bool fastFrame;
};

// "size - n truncated towards zero is 0": the size lies strictly between n - 1 and n + 1.
inline bool SizeTruncatesTo(float size, int n) { return std::trunc(size - static_cast<float>(n)) == 0.0f; }
inline bool SizeIs(float size, float n) { return std::fabs(size - n) < 0.000001f; }

inline bool IsFormatE(const ModelKey& m, int beams) {
    return m.diagonal > 30.0f && m.beamsX == beams && m.beamsY == beams;
}
inline bool IsFastFrame15(const ModelKey& m) { return m.diagonal >= 30.0f && m.fastFrame && m.beamsX == 15; }
inline bool Is89x51(const ModelKey& m) {
    return m.beamsX == 5 && m.nX == 89 && m.nY == 51 && SizeTruncatesTo(m.diagonal, 19);
}

inline ScanFormat FormatOf(const ModelKey& m) {
    if (IsFormatE(m, 5)) return ScanFormat::E5;
    if (IsFormatE(m, 7)) return ScanFormat::E7;
    if (IsFastFrame15(m)) return ScanFormat::F;
    switch (m.beamsX) {
        case 3:
            return ScanFormat::Unchanged;
        case 5:
            if (Is89x51(m)) return ScanFormat::D;
            return m.diagonal < 23.0f ? ScanFormat::A : ScanFormat::Unchanged;
        case 7:
            if (m.gapX == 13) return ScanFormat::B;
            if (m.gapX == 14 || m.gapX == 16) return ScanFormat::C;
            return ScanFormat::D;
        default:
            return ScanFormat::PlainWords;
    }
}

inline ModelFix FixOf(const ModelKey& m) {
    if (IsFormatE(m, 5) || IsFormatE(m, 7)) return ModelFix::None;
    if (IsFastFrame15(m)) return ModelFix::FastFrame15;
    if (m.beamsX == 5) return Is89x51(m) ? ModelFix::Rows89x51 : ModelFix::None;
    if (m.beamsX == 7) {
        if (SizeIs(m.diagonal, 23.0f) && m.beamsY == 7 && m.gapX == 12 && m.gapY == 20) return ModelFix::Reverse7Bits23;
        if (m.gapX == 13 || m.gapX == 14 || m.gapX == 16) return ModelFix::None;
        const bool receivers = (m.nX == 72 && m.nY == 58 && SizeTruncatesTo(m.diagonal, 19)) ||
                               (m.nX == 65 && m.nY == 52 && SizeTruncatesTo(m.diagonal, 17));
        return receivers ? ModelFix::Rotate7Receivers : ModelFix::Rotate7;
    }
    return ModelFix::PlainWords;
}

// Mirroring that a format sets on the output axes (set-up leaves both at 1).
struct FlipRule {
    bool changes;
    int flipX, flipY;
};

inline FlipRule FlipOf(const ModelKey& m) {
    const ScanFormat f = FormatOf(m);
    if (f == ScanFormat::E5 || f == ScanFormat::E7) return {true, 0, 0};
    if (f != ScanFormat::D || m.beamsX != 7) return {false, 1, 1};
    FlipRule rule{false, 1, 1};
    if (m.diagonal < 22.0f) rule = {true, 0, 0};
    if (SizeIs(m.diagonal, 23.0f) || SizeIs(m.diagonal, 20.0f)) rule = {true, 0, 1};
    return rule;
}

// --- Receiver bytes (formats C and E) -----------------------------------------
// Entry b gives, for receiver bit b, how many gaps away the LED that sent the
// beam lies (m): the bit belongs to direction -m of LED r + m * gap, that is
// to word bit half + m. kNoBeam marks an unused bit.
constexpr int kNoBeam = 99;
constexpr int kReceiverOffsetsC[8] = {3, 2, 1, 0, -1, -2, -3, kNoBeam};
constexpr int kReceiverOffsetsE5[8] = {0, 1, 2, -1, -2, kNoBeam, kNoBeam, kNoBeam};
constexpr int kReceiverOffsetsE7[8] = {0, 1, 2, -1, -2, 3, -3, kNoBeam};

// --- Direction bitmaps (formats A and B) --------------------------------------
enum class Row { Y, X };

// Format A: ten bitmaps, padded at their start. Length is the row's LED count
// minus lengthGaps * gap; bit n goes to LED firstLedGaps * gap + n.
struct BitmapA {
    Row row;
    int lengthGaps;
    int firstLedGaps;
    int wordBit;
};
constexpr BitmapA kFormatA[10] = {
    {Row::Y, 2, 2, 4}, {Row::Y, 1, 1, 3}, {Row::Y, 0, 0, 2}, {Row::Y, 1, 0, 1}, {Row::Y, 2, 0, 0},
    {Row::X, 2, 2, 4}, {Row::X, 1, 1, 3}, {Row::X, 0, 0, 2}, {Row::X, 1, 0, 1}, {Row::X, 2, 0, 0},
};

// Format B: bitmaps in lanes of shared byte areas. Bit n (stored only from
// skipGaps * gap on) goes to LED n + ledShiftGaps * gap. Bits of the last,
// partial byte run down from partialStartBit; which byte is partial follows
// from the length of partialLengthGaps (rows 6 and 13 take it from rows 5 and 12).
struct BitmapB {
    Row row;
    int lane;
    int lengthGaps;
    int skipGaps;
    int ledShiftGaps;
    int wordBit;
    int partialStartBit;
    int partialLengthGaps;
};
constexpr BitmapB kFormatB[14] = {
    {Row::X, 0, 2, 1, -1, 0, 5, 2}, {Row::X, 1, 2, 0, 0, 1, 5, 2},  {Row::X, 0, 0, 1, -1, 2, 7, 0},
    {Row::X, 1, 0, 0, 0, 3, 7, 0},  {Row::X, 0, 1, 0, 1, 4, 2, 1},  {Row::X, 1, 2, 0, 2, 5, 2, 1},
    {Row::X, 0, 3, 0, 3, 6, 0, 3},  {Row::Y, 0, 2, 1, -1, 0, 1, 2}, {Row::Y, 1, 2, 0, 0, 1, 1, 2},
    {Row::Y, 0, 0, 1, -1, 2, 6, 0}, {Row::Y, 1, 0, 0, 0, 3, 6, 0},  {Row::Y, 0, 1, 0, 1, 4, 3, 1},
    {Row::Y, 1, 2, 0, 2, 5, 3, 1},  {Row::Y, 0, 3, 0, 3, 6, 1, 3},
};

// Byte offset within its area and bit of bitmap bit n in format B. Bits that
// would fall below bit 0 of a partial byte all read bit 0.
struct BitPlace {
    int byteOffset;
    int bit;
};
inline BitPlace PlaceBitB(int n, int lane, int startBit, int partialLength) {
    const int byteIndex = n / 8;
    const bool partial = partialLength % 8 != 0 && byteIndex == partialLength / 8;
    int bit = partial ? startBit - n % 8 : 7 - n % 8;
    if (bit < 0) bit = 0;
    return {2 * byteIndex + lane, bit};
}

// Byte count of a format-B area: two bytes per started byte of its first bitmap.
inline int AreaBytesB(int firstLength) { return 2 * ((firstLength + 7) / 8); }

}  // namespace tessellor

#endif  // TESSELLOR_SRC_SCAN_MODEL_H
