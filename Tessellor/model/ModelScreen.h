#pragma once
// One frame's ScreenContext driven by fingers of the beam model: set up as
// the service sets it up, then one scan at a time, either through the frame's
// payload (fill, fix, update, as the service runs them) or with the beam words
// written straight into the context (update only; no background learning).

#include <cstdint>
#include <vector>

#include "Tessellor/codec/ScreenSetup.h"
#include "Tessellor/include/Tessellor.h"
#include "Tessellor/model/BeamModel.h"

namespace tessellor::model {

class ModelScreen {
public:
    explicit ModelScreen(const FrameModel& frame, double shadeFraction = 0.5);

    const BeamModel& model() const { return model_; }
    ScreenContext& context() { return *ctx_; }
    const ScreenContext& context() const { return *ctx_; }

    // Fill, fix and update with the payload the fingers give.
    void ScanPayload(const std::vector<Finger>& fingers);
    // The fingers' words straight into the context, then update.
    void ScanWords(const std::vector<Finger>& fingers);
    // Given words straight into the context (at most nX + nY), then update.
    void ScanRawWords(const std::vector<uint16_t>& words);

    // The touches reported by the last scan.
    std::vector<BlobRecord> Touches() const;

private:
    BeamModel model_;
    codec::ContextArea ctx_;
    std::vector<uint8_t> payload_;
    std::vector<uint16_t> words_;
};

}  // namespace tessellor::model
