/*
 * Drives a screen context with modelled fingers. The constructor sets the context up from the
 * frame's figures. After that, each scan either sends the encoded payload through fill, fix and
 * update, or writes beam words straight into the context and runs update alone. The payload and
 * word buffers are members, so repeated scans reuse their storage.
 */
#include "Tessellor/model/ModelScreen.h"

#include <algorithm>
#include <cstring>

#include "Tessellor/model/FingerPayload.h"

namespace tessellor::model {

ModelScreen::ModelScreen(const FrameModel& frame, double shadeFraction) : model_(frame, shadeFraction) {
    codec::SetUpScreen(*ctx_, codec::FiguresOf(frame));
}

void ModelScreen::ScanPayload(const std::vector<Finger>& fingers) {
    FingerPayload(model_, fingers, payload_);
    SkyPlateDataFill(ctx_.get(), payload_.data(), static_cast<int>(payload_.size()));
    SkyplateDataFix(ctx_.get());
    SkyplateUpdateBlobs(ctx_.get());
}

void ModelScreen::ScanWords(const std::vector<Finger>& fingers) {
    model_.BeamWords(fingers, words_);
    ScanRawWords(words_);
}

void ModelScreen::ScanRawWords(const std::vector<uint16_t>& words) {
    // The copy is capped at TESSELLOR_MAX_WORDS words whatever the caller passes.
    const size_t count = std::min<size_t>(words.size(), TESSELLOR_MAX_WORDS);
    std::memcpy(ctx_->beamWords, words.data(), count * sizeof(uint16_t));
    // What the decoder of the model's format sets on every scan.
    ctx_->flipX = model_.frame().flipX ? 1 : 0;
    ctx_->flipY = model_.frame().flipY ? 1 : 0;
    SkyplateUpdateBlobs(ctx_.get());
}

std::vector<BlobRecord> ModelScreen::Touches() const {
    // A null output array yields an empty list rather than a read through it.
    if (ctx_->outBlobs == nullptr) return {};
    return std::vector<BlobRecord>(ctx_->outBlobs, ctx_->outBlobs + ctx_->outCount);
}

}  // namespace tessellor::model
