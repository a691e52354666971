#pragma once
// A frame that is out of calibration: where it reports a finger differs from where the finger is on the
// screen by an offset, a scale and a small rotation of the frame's own coordinates, and by the quarter
// turns with which the frame is mounted. The fingers stay in screen coordinates; the scans carry the
// distorted positions, so the host sees what a badly mounted or uncalibrated frame reports.
//
// Setting "distort=OFFX:OFFY:SCALEX:SCALEY:DEGREES[:QUARTERS]" (or "distort=none"):
//   frame = centre + R(DEGREES) * (SCALEX * (x - 0.5), SCALEY * (y - 0.5)) + (OFFX, OFFY)
// then turned by QUARTERS (0..3) the way that the host's display orientation QUARTERS turns back
// (with orientation 1 the host maps frame (x, y) to screen (1 - y, x)).
#include <string>
#include <vector>

#include "tools/emulator/Fingers.h"

namespace skyplate::emulator {

struct FrameDistortion {
    double offsetX = 0;
    double offsetY = 0;
    double scaleX = 1;
    double scaleY = 1;
    double degrees = 0;  // clockwise on the screen (y grows downwards)
    int quarterTurns = 0;

    bool IsIdentity() const;
    // Where the frame reports a finger that is at (x, y) on the screen.
    void Apply(double& x, double& y) const;
};

// Parses the setting's value; false with a message for a malformed one (distortion unchanged then).
bool ParseFrameDistortion(const std::string& text, FrameDistortion& distortion, std::string& error);

// The fingers as the frame reports them.
std::vector<FingerPosition> DistortedPositions(std::vector<FingerPosition> fingers, const FrameDistortion& distortion);

}  // namespace skyplate::emulator
