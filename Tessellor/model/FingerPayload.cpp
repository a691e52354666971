#include "Tessellor/model/FingerPayload.h"

namespace tessellor::model {

codec::FrameGeometry Geometry(const FrameModel& frame) {
    return {frame.diagonal, frame.ledsX, frame.ledsY, frame.beams, frame.beams, frame.gapX, frame.gapY};
}

ScreenSetupParams SetupParams(const FrameModel& frame) {
    ScreenSetupParams params{};
    params.diagonal = frame.diagonal;
    params.ledsX = frame.ledsX;
    params.ledsY = frame.ledsY;
    params.beamsX = frame.beams;
    params.beamsY = frame.beams;
    params.gapX = frame.gapX;
    params.gapY = frame.gapY;
    params.width = 1.0f;
    params.height = 1.0f;
    params.jumpLimit = frame.jumpLimit;
    params.fastFrameRequest = 1;
    return params;
}

void FingerPayload(const BeamModel& model, const std::vector<Finger>& fingers, std::vector<uint8_t>& payload) {
    codec::EncodeScanPayload(Geometry(model.frame()), model.PhysicalWords(model.BeamWords(fingers)), payload);
}

}  // namespace tessellor::model
