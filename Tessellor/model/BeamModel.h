#pragma once
// Geometric model of a frame's beams: round fingers at screen positions give
// the beam words a frame would produce after decoding, in the library's own
// convention (one 16-bit word per LED, Y LEDs first in reverse order of y, bit
// h - k for direction k, set bit = light arrived, virtual edge LEDs 0x80).
//
// Beam geometry uses LED units: u runs 0..nX across the X row, v runs 0..nY
// across the Y row, one unit per LED pitch, virtual edge LEDs included. Both
// axes share the pitch mmPerLed (the library's own measure), so distances in
// LED units are Euclidean. The beam of LED i in direction k is the open band
// between the library's beam lines through positions i and i + 1:
//   X LED i:      u - v * gapX * k / nY  in (i, i + 1)
//   Y position j: v + u * gapY * k / nX  in (j, j + 1)
// Screen coordinates (0..1 over the physical LEDs, as the library reports
// touches) map onto this geometry through the virtual edge margins and the
// output mirroring of the frame's format.

#include <cstdint>
#include <vector>

#include "Tessellor/codec/FrameModels.h"

namespace tessellor::model {

using codec::FrameModel;

struct Point {
    double x;
    double y;
};

// A round finger: centre in screen coordinates, diameter in millimetres.
struct Finger {
    Point screen;
    double diameterMm;
};

// The frames the detection and tracking tests, the quality harness and the
// scan benchmark run on: a small format-A frame and a large format-E frame.
constexpr const char* kSmallFrame = "A21";
constexpr const char* kLargeFrame = "E65-7";
std::vector<FrameModel> ModelledFrames();

// A coarse frame modelled beside the preset ones: 65 inches with 188 x 104
// LEDs (about 7.5 mm per LED), 7 beams, format E. Not an emulator preset; it
// stands for frames whose pitch is well above our own two.
FrameModel CoarseFrame();
// The frames the quality harness spans: our two and the coarse one.
std::vector<FrameModel> SpannedFrames();

// Receiver darkening thresholds the harness and the tests span: the share of
// a beam's width a finger must shade before the receiver calls it dark. 0
// stands for "any part of it" (every receiver that sees a shadow at all).
constexpr double kAnyPart = 0.0;
constexpr double kShadeThresholds[] = {kAnyPart, 0.25, 0.5, 0.75};

class BeamModel {
public:
    // shadeFraction: part of a beam's width a finger must cover to darken it
    // (kAnyPart: any shade at all darkens it).
    explicit BeamModel(const FrameModel& frame, double shadeFraction = 0.5);

    const FrameModel& frame() const { return frame_; }
    int nX() const { return nX_; }
    int nY() const { return nY_; }
    int wordCount() const { return nX_ + nY_; }
    double mmPerLed() const { return mmPerLed_; }
    double shadeFraction() const { return shadeFraction_; }
    // Physical extent of the screen area in millimetres.
    double screenWidthMm() const;
    double screenHeightMm() const;

    // Beam words of one scan with the given fingers on the screen.
    std::vector<uint16_t> BeamWords(const std::vector<Finger>& fingers) const;
    void BeamWords(const std::vector<Finger>& fingers, std::vector<uint16_t>& words) const;

    // The words of the physical LEDs only (virtual edge LEDs dropped), as a frame's payload carries them.
    std::vector<uint16_t> PhysicalWords(const std::vector<uint16_t>& words) const;

    // Whether direction k exists for X LED i / Y position j (receiver on the physical row).
    bool XBeamExists(int i, int k) const;
    bool YBeamExists(int j, int k) const;
    // Word index and bit of a beam in the library's layout.
    int XWordIndex(int i) const { return nY_ + i; }
    int YWordIndex(int j) const { return nY_ - 1 - j; }
    int BeamBit(int k) const { return frame_.geometry.beamsX / 2 - k; }

    // Screen coordinates <-> normalised beam geometry (library coordinates before mirroring).
    Point ScreenToBeam(Point screen) const;
    Point BeamToScreen(Point beam) const;
    // Screen coordinates <-> millimetres from the screen's origin corner.
    Point ScreenToMm(Point screen) const;
    Point MmToScreen(Point mm) const;
    double DistanceMm(Point screenA, Point screenB) const;
    // Distance of a screen point from the nearest screen edge in millimetres.
    double EdgeDistanceMm(Point screen) const;

private:
    void ShadeFinger(const Finger& finger, std::vector<uint16_t>& words) const;
    // Whether the shadow interval [lo, hi] darkens the band (index, index + 1).
    bool Darkens(double lo, double hi, int index) const;

    FrameModel frame_;
    double shadeFraction_;
    int nX_;
    int nY_;
    double mmPerLed_;
};

}  // namespace tessellor::model
