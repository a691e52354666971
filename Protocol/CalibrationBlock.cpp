/*
 * Converts a calibration fraction into its stored 16-bit value.
 */
#include "Protocol/CalibrationBlock.h"

namespace skyplate::protocol {

uint16_t CalibrationBlock::ToValue(double fraction) {
    if (!(fraction > 0.0)) return 0;  // also NaN
    if (fraction >= 1.0) return static_cast<uint16_t>(kFullRange);
    // Truncates, so 0.5 gives 16383.
    return static_cast<uint16_t>(fraction * kFullRange);
}

}  // namespace skyplate::protocol
