/*
 * Builds the service's screen figures from a frame's configuration block, effects block and frame
 * box item. Each figure is copied across unchecked; the only conversion is turning the whole-inch
 * LCD size into a float diagonal.
 */
#include "Tessellor/codec/BlockScreenSetup.h"

namespace tessellor::codec {

ScreenFigures FiguresOfBlocks(const skyplate::protocol::ConfigBlock& config,
                              const skyplate::protocol::EffectsBlock& effects,
                              const skyplate::protocol::FrameBoxItem& box) {
    ScreenFigures figures;
    // The seven values fill the geometry in its field order: diagonal, LED counts, beam counts
    // (lineX, lineY), then gaps.
    figures.geometry = {static_cast<float>(config.lcdSize),
                        config.ledX,
                        config.ledY,
                        config.lineX,
                        config.lineY,
                        config.ledGapX,
                        config.ledGapY};
    figures.extraX = box.extraX;
    figures.extraY = box.extraY;
    figures.jumpLimit = effects.maxBlobDistance;
    figures.spare1 = effects.minBlobSize;
    figures.spare2 = effects.maxBlobSize;
    figures.spare3 = effects.maxBlobs;
    return figures;
}

}  // namespace tessellor::codec
