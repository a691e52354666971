// The physical LED rows of a context, as the decoders and model fixes see them.
#ifndef TESSELLOR_SRC_SCAN_ROWS_H
#define TESSELLOR_SRC_SCAN_ROWS_H

#include "Tessellor/src/internal.h"
#include "Tessellor/src/scan_model.h"

#include <algorithm>

namespace tessellor {

// LED counts without the virtual edge LEDs. The context keeps its full counts:
// the physical ones are derived on every call, so a call order the caller gets
// wrong cannot make the counts drift. Counts are clamped to the word capacity.
struct PhysicalRows {
    int nX;
    int nY;
    int total;
};

inline PhysicalRows PhysicalRowsOf(const ScreenContext& ctx) {
    const int nY = std::clamp(ctx.nY - 2 * ctx.extraY, 0, TESSELLOR_MAX_WORDS);
    const int nX = std::clamp(ctx.nX - 2 * ctx.extraX, 0, TESSELLOR_MAX_WORDS - nY);
    return {nX, nY, nX + nY};
}

inline ModelKey ModelKeyOf(const ScreenContext& ctx) {
    const PhysicalRows rows = PhysicalRowsOf(ctx);
    return {ctx.diagonal, rows.nX, rows.nY, ctx.beamsX, ctx.beamsY, ctx.gapX, ctx.gapY, ctx.fastFrame != 0};
}

// Reads payload bytes; positions outside the payload give `missing`, the value
// under which the format reports every beam blocked.
class PayloadReader {
public:
    PayloadReader(const uint8_t* data, int length, uint8_t missing)
        : data_(data), length_(data != nullptr && length > 0 ? length : 0), missing_(missing) {}
    uint8_t At(long index) const { return index >= 0 && index < length_ ? data_[index] : missing_; }
    int Length() const { return length_; }
    const uint8_t* Data() const { return data_; }

private:
    const uint8_t* data_;
    int length_;
    uint8_t missing_;
};

}  // namespace tessellor

#endif  // TESSELLOR_SRC_SCAN_ROWS_H
