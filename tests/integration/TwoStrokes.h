#pragma once
// Two fingers drawing at once on an emulated frame (screen units): one draws a line across the upper
// half, the other a diagonal in the lower half. Both go down at once, glide from 300 ms for 1.5 s and
// lift at 2.1 s.

namespace skyplate::integration {

struct Stroke {
    double x1, y1, x2, y2;  // the finger goes down at (x1, y1) and glides to (x2, y2)
};

inline constexpr Stroke kTwoStrokes[] = {{0.20, 0.30, 0.80, 0.30}, {0.20, 0.70, 0.50, 0.45}};

// The emulator's scenario that plays kTwoStrokes (finger 1 is the line, finger 2 the diagonal).
inline constexpr const char* kTwoStrokesScenario =
    "# time  action\n"
    "0     down 1 0.20 0.30\n"
    "0     down 2 0.20 0.70\n"
    "300   glide 1 0.80 0.30 1500\n"
    "300   glide 2 0.50 0.45 1500\n"
    "2100  up 1\n"
    "2100  up 2\n";

}  // namespace skyplate::integration
