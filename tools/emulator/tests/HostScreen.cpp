/*
 * Wraps the decoding library's context so that a test can set it up once from the frame's blocks
 * and then feed it one touch packet at a time, reading back the touches it reports.
 */
#include "tools/emulator/tests/HostScreen.h"

namespace skyplate::emulator::testing {

HostScreen::HostScreen(const protocol::ConfigBlock& config, const protocol::EffectsBlock& effects,
                       const protocol::FrameBoxItem& box) {
    tessellor::codec::SetUpScreen(*context_, tessellor::codec::FiguresOfBlocks(config, effects, box));
}

std::vector<HostTouch> HostScreen::Scan(const std::vector<uint8_t>& payload) {
    SkyPlateDataFill(context_.get(), payload.data(), static_cast<int>(payload.size()));
    SkyplateDataFix(context_.get());
    SkyplateUpdateBlobs(context_.get());
    std::vector<HostTouch> touches;
    // The outBlobs check stops the loop at once, so a context that reports a count but has no blob
    // array yields no touches.
    for (int i = 0; i < context_->outCount && context_->outBlobs != nullptr; ++i)
        touches.push_back({context_->outBlobs[i].id, context_->outBlobs[i].x, context_->outBlobs[i].y});
    return touches;
}

}  // namespace skyplate::emulator::testing
