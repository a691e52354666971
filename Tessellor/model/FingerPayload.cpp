/*
 * Builds one scan's payload: the model's beam words for the fingers, cut to the physical LEDs,
 * then encoded for the frame's geometry.
 */
#include "Tessellor/model/FingerPayload.h"

#include "Tessellor/codec/PayloadEncoder.h"

namespace tessellor::model {

void FingerPayload(const BeamModel& model, const std::vector<Finger>& fingers, std::vector<uint8_t>& payload) {
    codec::EncodeScanPayload(model.frame().geometry, model.PhysicalWords(model.BeamWords(fingers)), payload);
}

}  // namespace tessellor::model
