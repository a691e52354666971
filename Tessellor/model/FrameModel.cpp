#include "Tessellor/model/FrameModel.h"

namespace tessellor::model {

FrameModel Frame21FormatA() {
    // 96 x 54 physical LEDs of about 4.8 mm pitch over a 16:9 panel.
    return FrameModel{"21in-5beam-A", 21.5f, 96, 54, 1, 1, 5, 8, 10, 50.0f,
                      PayloadFormat::A, true, true};
}

FrameModel Frame65FormatE() {
    // 288 x 162 physical LEDs of about 4.9 mm pitch; format E leaves the axes unmirrored.
    return FrameModel{"65in-7beam-E", 65.0f, 288, 162, 2, 2, 7, 16, 24, 50.0f,
                      PayloadFormat::E, false, false};
}

std::vector<FrameModel> AllFrameModels() { return {Frame21FormatA(), Frame65FormatE()}; }

}  // namespace tessellor::model
