// Background learning, the last step of SkyplateDataFix.
#ifndef TESSELLOR_SRC_BACKGROUND_LEARNING_H
#define TESSELLOR_SRC_BACKGROUND_LEARNING_H

#include "Tessellor/src/internal.h"

namespace tessellor {

// Learning starts after this scan; from kFullRingScan on all ring slots vote.
constexpr int kLearningAfterScan = 100;
constexpr int kFullRingScan = 451;
constexpr int kSampleEvery = 3;
// The first mask comes from this many samples (scans 102 to 129).
constexpr int kFirstMaskSamples = 10;

// Samples the current words into the history ring when the scan qualifies and
// recomputes the mask: a beam blocked in more than half of the voting slots,
// and in the newest, is masked (from the tenth sample on). Fingers (touches
// that arrive or move during the first phase) are sampled lit. The vote counters follow the slots as they enter and leave the ring,
// so a sample costs the same however long the history is.
void LearnBackground(ScreenContext& ctx);

}  // namespace tessellor

#endif  // TESSELLOR_SRC_BACKGROUND_LEARNING_H
