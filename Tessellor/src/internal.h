// Helpers shared between the parts of the core library. Nothing here is exported
// from libTessellor.so; the sources of the library include this header.
#ifndef TESSELLOR_SRC_INTERNAL_H
#define TESSELLOR_SRC_INTERNAL_H

#include "Tessellor/include/Tessellor.h"

#include <cstdint>

namespace tessellor {

// The context is byte-packed, so its arrays may start at odd addresses: they
// are read and written element by element, never through a plain pointer.

// std::clamp and std::max take references, which must not bind to packed fields.
inline int ClampInt(int value, int low, int high) { return value < low ? low : (value > high ? high : value); }

// --- Beam words -------------------------------------------------------------

// Copies count words between the context and aligned local storage.
inline void LoadBeamWords(const ScreenContext& ctx, uint16_t* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = ctx.beamWords[i];
}
inline void StoreBeamWords(ScreenContext& ctx, const uint16_t* in, int count) {
    for (int i = 0; i < count; ++i) ctx.beamWords[i] = in[i];
}
inline void ResetBackgroundMask(ScreenContext& ctx) {
    for (int i = 0; i < TESSELLOR_MAX_WORDS; ++i) ctx.backgroundMask[i] = 0xFFFF;
}

// Bit of direction k in the word of an LED whose row has `half` oblique directions
// on each side: direction -half is the highest used bit, the straight beam is
// bit `half`, direction +half is bit 0.
inline int DirectionBit(int half, int k) { return half - k; }

// True when the beam in `bit` of `word` reached its receiver.
inline bool BeamLit(uint16_t word, int bit) { return ((word >> bit) & 1u) != 0; }

// Word index of Y position j (counted from y = 0): Y words are stored reversed.
inline int YWordIndex(const ScreenContext& ctx, int j) { return ctx.nY - 1 - j; }
// Word index of X position i.
inline int XWordIndex(const ScreenContext& ctx, int i) { return ctx.nY + i; }

// --- Geometry ---------------------------------------------------------------

// Change of x per unit of y along a direction-k Y beam (0 for the straight beam).
inline float YSlope(const ScreenContext& ctx, int k) { return ctx.slopes[ctx.halfY + k]; }
// Change of y per unit of x along a direction-k X beam (0 for the straight beam).
inline float XSlope(const ScreenContext& ctx, int k) { return ctx.slopes[ctx.beamsY + ctx.halfY + k]; }

// --- Calibration (calibration.cpp) -----------------------------------------

// Maps a touch position through the context's calibration. Returns false and
// gives (-1, -1) when the point lies outside both calibration triangles.
bool MapThroughCalibration(const ScreenContext& ctx, float x, float y, float* outX, float* outY);

// True when the calibration centre is set (always after set-up): only then is
// the mapping applied to the output.
bool CalibrationActive(const ScreenContext& ctx);

// --- Background (background_mask.cpp) ---------------------------------------

// True when the background mask leaves the beam in `bit` of word `word` usable.
inline bool BeamUsable(const ScreenContext& ctx, int word, int bit) { return BeamLit(ctx.backgroundMask[word], bit); }

// Masking step of SkyplateUpdateBlobs (after detection stage 4, when
// eraseBackground is set): masked beams of every physical LED read as lit, and
// maskedLedCount counts the LEDs whose straight beam is masked.
void ApplyBackgroundMask(ScreenContext& ctx);

// --- Process-wide output smoothing switch (setup.cpp) -----------------------

// Set-up turns it on; nothing turns it off. Safe from any thread.
bool OutputSmoothingEnabled();
void EnableOutputSmoothing();

// --- Diagnostics -------------------------------------------------------------

// One line of debug text to the debugger output (standard error on Linux),
// written with a single write so lines of different threads never interleave.
void WriteDebugText(const char* text);

}  // namespace tessellor

#endif  // TESSELLOR_SRC_INTERNAL_H
