/*
 * Turns the final beam words, as decoding leaves them, back into the raw scan payload a frame
 * would send. The words are first cut or zero-padded to the frame's LED total, in the order Y row
 * then X row. FilledWords then undoes the model's fix to reach the words that fill itself
 * produces, and the encoder chosen by FormatOf(KeyOf(frame)) packs those words into the payload.
 * Format and fix both depend only on the geometry figures. CarriedBits and PhysicalWords let tests
 * know which beam bits a frame can carry at all, and strip the virtual edge LEDs from a decoded
 * context.
 */
#include "Tessellor/codec/PayloadEncoder.h"

#include "Tessellor/src/scan_model.h"
#include "Tessellor/src/word_bits.h"

#include <algorithm>

namespace tessellor::codec {

// The seven figures are copied as they are, with the final flag always set to true.
ModelKey KeyOf(const FrameGeometry& g) {
    return {g.diagonal, g.ledsX, g.ledsY, g.beamsX, g.beamsY, g.gapX, g.gapY, true};
}

namespace {

struct Rows {
    int nX, nY, total;
};

// Negative LED counts become zero, so a camera frame or a bad geometry gives empty rows, not
// negative sizes.
Rows RowsOf(const FrameGeometry& g) {
    const int nX = std::max(0, g.ledsX), nY = std::max(0, g.ledsY);
    return {nX, nY, nX + nY};
}

struct RowSpan {
    int base, count, gap;
};

// The Y row comes first, at base 0, and the X row follows at base nY; with 288 by 163 the Y row is
// 0 to 162 and the X row is 163 to 450.
RowSpan SpanOf(const Rows& rows, const FrameGeometry& g, Row row) {
    return row == Row::Y ? RowSpan{0, rows.nY, g.gapY} : RowSpan{rows.nY, rows.nX, g.gapX};
}

// For example, count 51, gap 9 and lessGaps 2 give 33 LEDs; the clamp keeps the result between 0
// and count, even for negative lessGaps.
int BitmapLength(const RowSpan& span, int lessGaps) {
    return std::clamp(span.count - lessGaps * span.gap, 0, span.count);
}

// An LED outside the row reads as an unlit beam, so offsets that reach past either end contribute
// nothing.
bool WordBit(const std::vector<uint16_t>& words, const RowSpan& span, long led, int bit) {
    if (led < 0 || led >= span.count) return false;
    return (words[static_cast<size_t>(span.base + led)] >> bit) & 1u;
}

// --- Receiver bytes ----------------------------------------------------------

std::vector<uint8_t> WordsToReceivers(const FrameGeometry& g, const Rows& rows, const std::vector<uint16_t>& words,
                                      const int offsets[8], int half) {
    // Receiver byte r of a row sets bit b when the LED offsets[b] gaps away has beam bit half +
    // offsets[b] set. With half 3, offset -1 and gap 7, bit b of receiver 10 takes bit 2 of LED 3.
    std::vector<uint8_t> receivers(static_cast<size_t>(rows.total), 0);
    for (Row row : {Row::Y, Row::X}) {
        const RowSpan span = SpanOf(rows, g, row);
        for (int r = 0; r < span.count; ++r)
            for (int b = 0; b < 8; ++b)
                if (offsets[b] != kNoBeam &&
                    WordBit(words, span, r + static_cast<long>(offsets[b]) * span.gap, half + offsets[b]))
                    receivers[static_cast<size_t>(span.base + r)] |= static_cast<uint8_t>(1u << b);
    }
    return receivers;
}

// --- Inverse of the model fixes: the words as fill leaves them -----------------

void UnrotateSevenBitRows(const FrameGeometry& g, const Rows& rows, std::vector<uint16_t>& words) {
    // The rotation depends on each LED's gap group within its own row (gapY for Y, gapX for X);
    // the word is complemented and only its low byte is kept.
    for (int j = 0; j < rows.nY; ++j)
        words[j] = static_cast<uint16_t>(~RotateRight7(words[j], -(3 - GapGroup(j, g.gapY))) & 0xFF);
    for (int i = 0; i < rows.nX; ++i)
        words[rows.nY + i] =
            static_cast<uint16_t>(~RotateRight7(words[rows.nY + i], -(3 - GapGroup(i, g.gapX))) & 0xFF);
}

// Undoes the reversal first, so afterwards the X row sits at the front; the rotation steps
// therefore index X from 0 and Y from nX.
std::vector<uint16_t> UnfixPlainWords(const FrameGeometry& g, const Rows& rows, const std::vector<uint16_t>& final) {
    std::vector<uint16_t> filled(static_cast<size_t>(rows.total));
    for (int i = 0; i < rows.total; ++i) filled[i] = MirrorLowBits(final[rows.total - 1 - i], 15);
    for (int i = 0; i < rows.nX; ++i) filled[i] = static_cast<uint16_t>(~RotateLeft16(filled[i], -GapGroup(i, g.gapX)));
    for (int j = 0; j < rows.nY; ++j)
        filled[rows.nX + j] = static_cast<uint16_t>(~RotateLeft16(filled[rows.nX + j], -GapGroup(j, g.gapY)));
    return filled;
}

// Each case inverts one model fix; ModelFix::None leaves the words as they are.
std::vector<uint16_t> FilledWords(const FrameGeometry& g, const Rows& rows, const std::vector<uint16_t>& final) {
    std::vector<uint16_t> filled = final;
    switch (FixOf(KeyOf(g))) {
        case ModelFix::None:
            break;
        case ModelFix::FastFrame15:
            for (int i = 0; i < rows.total; ++i) filled[i] = MirrorLowBits(final[rows.total - 1 - i], 15);
            break;
        case ModelFix::Rows89x51:  // the X row travels first, complemented
            for (int i = 0; i < rows.nX; ++i) filled[i] = static_cast<uint16_t>(~final[rows.nY + i] & 0xFF);
            for (int j = 0; j < rows.nY; ++j) filled[rows.nX + j] = static_cast<uint16_t>(~final[j] & 0xFF);
            break;
        case ModelFix::Reverse7Bits23:
            // Mirrors the low 7 bits, complements, and keeps the low byte, so bit 7 always ends up
            // set.
            for (uint16_t& w : filled) w = static_cast<uint16_t>(~MirrorLowBits(w & 0x7F, 7) & 0xFF);
            break;
        case ModelFix::Rotate7:
            UnrotateSevenBitRows(g, rows, filled);
            break;
        case ModelFix::Rotate7Receivers: {
            // The receiver bytes are built from the final words with the format C offsets; then
            // the Y row is reversed, and both rows are unrotated like plain Rotate7.
            const std::vector<uint8_t> receivers = WordsToReceivers(g, rows, final, kReceiverOffsetsC, 3);
            for (int j = 0; j < rows.nY; ++j) filled[j] = receivers[rows.nY - 1 - j];
            for (int i = 0; i < rows.nX; ++i) filled[rows.nY + i] = receivers[rows.nY + i];
            UnrotateSevenBitRows(g, rows, filled);
            break;
        }
        case ModelFix::PlainWords:
            filled = UnfixPlainWords(g, rows, final);
            break;
    }
    return filled;
}

// --- Inverse of the decoders ---------------------------------------------------

void EncodeA(const FrameGeometry& g, const Rows& rows, const std::vector<uint16_t>& words, std::vector<uint8_t>& out) {
    // Each bitmap is a byte-aligned, most-significant-bit-first field. It has leading padding so
    // that the last LED lands in bit 0 of its last byte. For a length of 45 that gives 6 bytes and
    // 3 padding bits, so LED 0 sets mask 0x10 in the first byte.
    for (const BitmapA& bitmap : kFormatA) {
        const RowSpan span = SpanOf(rows, g, bitmap.row);
        const int length = BitmapLength(span, bitmap.lengthGaps);
        const int padding = length % 8 != 0 ? 8 - length % 8 : 0;
        const size_t start = out.size();
        out.resize(start + static_cast<size_t>((length + 7) / 8), 0);
        for (int n = 0; n < length; ++n) {
            if (!WordBit(words, span, bitmap.firstLedGaps * span.gap + n, bitmap.wordBit)) continue;
            const int bitIndex = padding + n;
            out[start + static_cast<size_t>(bitIndex / 8)] |= static_cast<uint8_t>(0x80u >> (bitIndex % 8));
        }
    }
}

// Several LEDs that share bit 0 of a partial byte (row 7) can only carry one
// state; the last one written wins.
void EncodeB(const FrameGeometry& g, const Rows& rows, const std::vector<uint16_t>& words, std::vector<uint8_t>& out) {
    // A lane-0 bitmap opens a new area sized by AreaBytesB, and later lanes write into that same
    // area. That is why each bit is both set and cleared rather than only ORed in.
    size_t areaStart = 0;
    for (const BitmapB& bitmap : kFormatB) {
        const RowSpan span = SpanOf(rows, g, bitmap.row);
        const int length = BitmapLength(span, bitmap.lengthGaps);
        if (bitmap.lane == 0) {
            areaStart = out.size();
            out.resize(areaStart + static_cast<size_t>(AreaBytesB(length)), 0);
        }
        const int partialLength = BitmapLength(span, bitmap.partialLengthGaps);
        // LEDs in the first skipGaps gaps are not written; the word read is shifted by
        // ledShiftGaps gaps.
        for (int n = std::max(0, bitmap.skipGaps * span.gap); n < length; ++n) {
            const BitPlace place = PlaceBitB(n, bitmap.lane, bitmap.partialStartBit, partialLength);
            uint8_t& byte = out[areaStart + static_cast<size_t>(place.byteOffset)];
            if (WordBit(words, span, n + bitmap.ledShiftGaps * span.gap, bitmap.wordBit))
                byte = static_cast<uint8_t>(byte | (1u << place.bit));
            else
                byte = static_cast<uint8_t>(byte & ~(1u << place.bit));
        }
    }
}

// Runs of up to 255 repeats: a run of 0x7F repeated 256 times would read as
// the two 0xFF bytes that end the data.
void EncodeRunLength(const std::vector<uint8_t>& receivers, std::vector<uint8_t>& out) {
    // A run of two or more equal bytes becomes the byte with its high bit set, followed by the
    // repeat count minus one. Five 0x12 bytes encode as 0x92 0x04, and a single byte is written as
    // it is.
    size_t i = 0;
    while (i < receivers.size()) {
        size_t run = 1;
        while (i + run < receivers.size() && receivers[i + run] == receivers[i] && run < 255) ++run;
        if (run > 1) {
            out.push_back(static_cast<uint8_t>(0x80 | receivers[i]));
            out.push_back(static_cast<uint8_t>(run - 1));
        } else {
            out.push_back(receivers[i]);
        }
        i += run;
    }
    // End mark, then two bytes so that the last item lies before the read stop
    // at length - 4.
    out.insert(out.end(), {0xFF, 0xFF, 0x00, 0x00});
}

// Only the low byte of each word is sent; the high byte is dropped.
void EncodeBytes(const std::vector<uint16_t>& words, std::vector<uint8_t>& out) {
    for (uint16_t w : words) out.push_back(static_cast<uint8_t>(w & 0xFF));
}

// Word bits 1, 3, ..., 13 pack into byte bits 0 to 6; for example, word 0x000A gives byte 0x03.
void EncodeF(const std::vector<uint16_t>& words, std::vector<uint8_t>& out) {
    for (uint16_t w : words) {
        uint8_t byte = 0;
        for (int b = 0; b < 7; ++b)
            if ((w >> (2 * b + 1)) & 1u) byte = static_cast<uint8_t>(byte | (1u << b));
        out.push_back(byte);
    }
}

// Each word goes out as two bytes, low byte first.
void EncodePlainWords(const std::vector<uint16_t>& words, std::vector<uint8_t>& out) {
    for (uint16_t w : words) {
        out.push_back(static_cast<uint8_t>(w & 0xFF));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
}

}  // namespace

// The payload is cleared first, so the vector can be reused between scans.
void EncodeScanPayload(const FrameGeometry& frame, const BeamWords& words, std::vector<uint8_t>& payload) {
    payload.clear();
    const Rows rows = RowsOf(frame);
    // Words past the LED total are dropped, and missing words are padded with zero, meaning no lit
    // beams.
    std::vector<uint16_t> final(words.begin(),
                                words.begin() + std::min<long>(rows.total, static_cast<long>(words.size())));
    final.resize(static_cast<size_t>(rows.total), 0);
    const std::vector<uint16_t> filled = FilledWords(frame, rows, final);
    switch (FormatOf(KeyOf(frame))) {
        // A camera frame yields an empty payload.
        case ScanFormat::Unchanged:
            break;
        case ScanFormat::A:
            EncodeA(frame, rows, filled, payload);
            break;
        case ScanFormat::B:
            EncodeB(frame, rows, filled, payload);
            break;
        case ScanFormat::C:
            // Format C sends the format-C receiver bytes complemented.
            for (uint8_t r : WordsToReceivers(frame, rows, filled, kReceiverOffsetsC, 3))
                payload.push_back(static_cast<uint8_t>(~r));
            break;
        case ScanFormat::D:
            EncodeBytes(filled, payload);
            break;
        case ScanFormat::E5:
            EncodeRunLength(WordsToReceivers(frame, rows, filled, kReceiverOffsetsE5, 2), payload);
            break;
        case ScanFormat::E7:
            EncodeRunLength(WordsToReceivers(frame, rows, filled, kReceiverOffsetsE7, 3), payload);
            break;
        case ScanFormat::F:
            EncodeF(filled, payload);
            break;
        case ScanFormat::PlainWords:
            EncodePlainWords(filled, payload);
            break;
    }
}

// A convenience form that returns a fresh payload.
std::vector<uint8_t> EncodeScanPayload(const FrameGeometry& frame, const BeamWords& words) {
    std::vector<uint8_t> payload;
    EncodeScanPayload(frame, words, payload);
    return payload;
}

// For each offset k from -half to half gaps, bit half - k is set when that receiver lies inside
// the row; both rows use beamsX. With beamsX 7, gap 10 and LED 5 of 100, only k 0 to 3 are inside,
// giving 0x000F.
uint16_t CarriedBits(const FrameGeometry& frame, int index) {
    const ModelKey key = KeyOf(frame);
    if (FormatOf(key) == ScanFormat::Unchanged) return 0;
    const Rows rows = RowsOf(frame);
    // Indices below nY belong to the Y row, the rest to the X row.
    const RowSpan span = SpanOf(rows, frame, index < rows.nY ? Row::Y : Row::X);
    const int led = index - span.base;
    const int half = frame.beamsX / 2;
    uint16_t bits = 0;
    for (int k = -half; k <= half; ++k) {
        const long receiver = led + static_cast<long>(k) * span.gap;
        if (receiver >= 0 && receiver < span.count) bits = static_cast<uint16_t>(bits | (1u << (half - k)));
    }
    // Format F carries only the odd bits, as EncodeF shows, so the mask 0x2AAA keeps bits 1 to 13.
    return FormatOf(key) == ScanFormat::F ? static_cast<uint16_t>(bits & 0x2AAA) : bits;
}

// Skips the extraY and extraX virtual LEDs at the start of each row; the X row starts at ctx.nY,
// so the result has the encoder's order, Y then X.
BeamWords PhysicalWords(const FrameGeometry& frame, const ScreenContext& ctx) {
    // Element by element: the packed context may place its words at an odd address.
    BeamWords words;
    for (int j = 0; j < frame.ledsY; ++j) words.push_back(static_cast<uint16_t>(ctx.beamWords[ctx.extraY + j]));
    for (int i = 0; i < frame.ledsX; ++i)
        words.push_back(static_cast<uint16_t>(ctx.beamWords[ctx.nY + ctx.extraX + i]));
    return words;
}

}  // namespace tessellor::codec
