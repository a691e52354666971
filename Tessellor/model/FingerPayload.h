#pragma once
// Fingers to raw scan payloads: the beam model's words through the payload
// encoders, as a frame of the model would send them.

#include <cstdint>
#include <vector>

#include "Tessellor/model/BeamModel.h"

namespace tessellor::model {

// Payload of one scan with the fingers on the screen; `payload` keeps its storage.
void FingerPayload(const BeamModel& model, const std::vector<Finger>& fingers, std::vector<uint8_t>& payload);

}  // namespace tessellor::model
