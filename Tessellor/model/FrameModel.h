#pragma once
// Declarative description of one infrared frame model: the figures a frame
// reports in its configuration block plus the box-model margins, and the
// payload format its firmware sends. Shared by the beam model, the tests, the
// quality harness and the benchmarks.

#include <string>
#include <vector>

namespace tessellor::model {

// Payload formats of the frames we emulate; the decoder picks one from the
// set-up figures alone, so a model must carry figures that select it.
enum class PayloadFormat {
    A,  // 5 beams, under 23 inches: ten direction bitmaps
    E,  // above 30 inches, 5 or 7 beams: run-length coded receiver bytes
};

struct FrameModel {
    std::string name;
    float diagonal;  // inches
    int ledsX;       // physical LEDs along X
    int ledsY;       // physical LEDs along Y
    int extraX;      // virtual edge LEDs at each end of the X row
    int extraY;      // the same on the Y row
    int beams;       // beams per LED on both rows (odd)
    int gapX;        // receiver shift per beam direction, in LED positions
    int gapY;
    float jumpLimit; // millimetres, the tracker's two-touch rule
    PayloadFormat format;
    // Output mirroring the library applies once it has decoded this format.
    bool flipX;
    bool flipY;
};

// A 21.5-inch 5-beam frame that sends format A.
FrameModel Frame21FormatA();
// A 65-inch 7-beam frame that sends format E.
FrameModel Frame65FormatE();
// Every model above, for tests and the harness that run against each.
std::vector<FrameModel> AllFrameModels();

}  // namespace tessellor::model
