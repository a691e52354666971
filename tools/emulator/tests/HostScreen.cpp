#include "tools/emulator/tests/HostScreen.h"

#include <cstdlib>
#include <new>

namespace skyplate::emulator::testing {

void HostScreen::Free::operator()(ScreenContext* context) const { std::free(context); }

HostScreen::HostScreen(const protocol::ConfigBlock& config, const protocol::EffectsBlock& effects,
                       const protocol::FrameBoxItem& box) {
    void* area = std::calloc(1, TESSELLOR_CONTEXT_AREA_BYTES);
    if (area == nullptr) throw std::bad_alloc();
    context_.reset(static_cast<ScreenContext*>(area));
    ScreenSetupParams params{};
    params.diagonal = config.lcdSize;
    params.ledsX = config.ledX;
    params.ledsY = config.ledY;
    params.beamsX = config.lineX;
    params.beamsY = config.lineY;
    params.gapX = config.ledGapX;
    params.gapY = config.ledGapY;
    params.width = 1.0f;
    params.height = 1.0f;
    params.jumpLimit = effects.maxBlobDistance;
    params.spare3 = effects.maxBlobs;
    params.fastFrameRequest = 1;
    context_->extraX = box.extraX;
    context_->extraY = box.extraY;
    SkyplateScreenSetup(context_.get(), &params);
    context_->fastFrame = 1;
    context_->eraseBackground = 1;
}

std::vector<HostTouch> HostScreen::Scan(const std::vector<uint8_t>& payload) {
    SkyPlateDataFill(context_.get(), payload.data(), static_cast<int>(payload.size()));
    SkyplateDataFix(context_.get());
    SkyplateUpdateBlobs(context_.get());
    std::vector<HostTouch> touches;
    for (int i = 0; i < context_->outCount && context_->outBlobs != nullptr; ++i)
        touches.push_back({context_->outBlobs[i].id, context_->outBlobs[i].x, context_->outBlobs[i].y});
    return touches;
}

}  // namespace skyplate::emulator::testing
