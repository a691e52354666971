// The service's screen set-up figures from a frame's own blocks: the
// configuration block's geometry, the effects block's jump limit and spare
// figures, and the frame box item's virtual edge LEDs. The service, the
// emulator's host-side tests and the emulator's effective model read a frame
// through this one mapping.
#ifndef TESSELLOR_CODEC_BLOCK_SCREEN_SETUP_H
#define TESSELLOR_CODEC_BLOCK_SCREEN_SETUP_H

#include "Protocol/ConfigBlock.h"
#include "Protocol/EffectsBlock.h"
#include "Protocol/NvmItems.h"
#include "Tessellor/codec/ScreenSetup.h"

namespace tessellor::codec {

// LCD_SIZE is the diagonal in whole inches; the blob distance is the jump
// limit; the minimum and maximum blob size and the blob count go to the spare
// figures.
ScreenFigures FiguresOfBlocks(const skyplate::protocol::ConfigBlock& config,
                              const skyplate::protocol::EffectsBlock& effects,
                              const skyplate::protocol::FrameBoxItem& box);

}  // namespace tessellor::codec

#endif  // TESSELLOR_CODEC_BLOCK_SCREEN_SETUP_H
