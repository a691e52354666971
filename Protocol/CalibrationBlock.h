#pragma once
// Calibration block, 36 bytes: answer of PACKET_IDEN_GET_CALIBRATION, payload of _SET_CALIBRATION.
// Four corners, each with a touch and a display position as fractions of the full range x 32767.
#include <array>
#include <cstddef>
#include <cstdint>

namespace skyplate::protocol {

struct CalibrationBlock {
    static constexpr size_t kSize = 36;
    static constexpr double kFullRange = 32767.0;
    enum Corner { UPPER_LEFT = 0, UPPER_RIGHT = 1, LOWER_LEFT = 2, LOWER_RIGHT = 3 };

    struct Point {
        uint16_t touchX = 0;
        uint16_t touchY = 0;
        uint16_t displayX = 0;
        uint16_t displayY = 0;
    };

    int32_t enable = 0;
    std::array<Point, 4> corners{};  // indexed by Corner

    // Fraction 0..1 to its stored value, truncated; fractions outside 0..1 are held at the nearest end.
    static uint16_t ToValue(double fraction);
    static double ToFraction(uint16_t value) { return value / kFullRange; }

    template <class Block, class Io>
    static void Layout(Block& b, Io& io) {
        io.Field(0, b.enable);
        for (size_t i = 0; i < b.corners.size(); ++i) {
            size_t at = 4 + 8 * i;
            io.Field(at, b.corners[i].touchX);
            io.Field(at + 2, b.corners[i].touchY);
            io.Field(at + 4, b.corners[i].displayX);
            io.Field(at + 6, b.corners[i].displayY);
        }
    }
};

}  // namespace skyplate::protocol
