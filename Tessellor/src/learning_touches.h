// Which touches background learning must not learn: fingers, as opposed to
// what lies on the frame from the start.
#ifndef TESSELLOR_SRC_LEARNING_TOUCHES_H
#define TESSELLOR_SRC_LEARNING_TOUCHES_H

#include "Tessellor/src/internal.h"

namespace tessellor {

// Lights, in the sample just stored in history slot `slot`, every beam
// that reaches into the polygon of a touch of the last scan that arrived after
// the learning phase's first sample (slot 0) or has moved more than a pitch
// since that sample: a finger, whose beams are not background. Touches there
// from the first sample and still (something lying on the frame, or a finger
// held through arming) are learned as before. Call once per sample of the
// first phase, in slot order.
void LightFingersInSample(ScreenContext& ctx, int slot);

}  // namespace tessellor

#endif  // TESSELLOR_SRC_LEARNING_TOUCHES_H
