#pragma once
// Fingers to raw scan payloads: the beam model's words through the payload
// encoders, as a frame of the model would send them.

#include <cstdint>
#include <vector>

#include "Tessellor/codec/PayloadEncoder.h"
#include "Tessellor/include/Tessellor.h"
#include "Tessellor/model/BeamModel.h"

namespace tessellor::model {

// Set-up figures of the model as the encoders and the decoder see them.
codec::FrameGeometry Geometry(const FrameModel& frame);
// Set-up parameters the service would pass for a frame of this model.
ScreenSetupParams SetupParams(const FrameModel& frame);

// Payload of one scan with the fingers on the screen; `payload` keeps its storage.
void FingerPayload(const BeamModel& model, const std::vector<Finger>& fingers, std::vector<uint8_t>& payload);

}  // namespace tessellor::model
