// Bit operations on 16-bit beam words shared by the decoders, the model fixes
// and the payload encoders.
#ifndef TESSELLOR_SRC_WORD_BITS_H
#define TESSELLOR_SRC_WORD_BITS_H

#include <cstdint>

namespace tessellor {

inline int FloorMod(int value, int modulus) {
    const int r = value % modulus;
    return r < 0 ? r + modulus : r;
}

inline uint16_t RotateLeft16(uint16_t word, int amount) {
    const int n = FloorMod(amount, 16);
    if (n == 0) return word;
    return static_cast<uint16_t>((word << n) | (word >> (16 - n)));
}

// Rotation within bits 0..6; a positive amount moves bits towards bit 0.
inline uint16_t RotateRight7(uint16_t word, int amount) {
    const unsigned low = word & 0x7Fu;
    const int n = FloorMod(amount, 7);
    if (n == 0) return static_cast<uint16_t>(low);
    return static_cast<uint16_t>(((low >> n) | (low << (7 - n))) & 0x7Fu);
}

// Bit b moves to bit (count - 1 - b) for b below count; higher bits stay.
inline uint16_t MirrorLowBits(uint16_t word, int count) {
    uint16_t out = static_cast<uint16_t>(word & ~((1u << count) - 1u));
    for (int b = 0; b < count; ++b)
        if (word & (1u << b)) out = static_cast<uint16_t>(out | (1u << (count - 1 - b)));
    return out;
}

// Rotation amount of the plain-word and HP_MCU corrections: one bit per gap
// group of the row. A gap of 0 or less (no such frame) rotates nothing.
inline int GapGroup(int index, int gap) { return gap > 0 ? index / gap : 0; }

}  // namespace tessellor

#endif  // TESSELLOR_SRC_WORD_BITS_H
