#pragma once
// Faults of a frame's optics that an installer meets: a strip of receivers covered (dirt, a bezel edge, a
// cable), LEDs that emit nothing, a receiver that flickers. They act on the beam words of each scan before
// the payload encoder, so the host sees them exactly as it would on a real frame.
//
// Positions are physical LED positions along a row (0 .. LEDs - 1, virtual edge LEDs not counted); row "x"
// is the X row (LEDs across the screen), "y" the Y row. The beam of LED i in direction k ends at receiver
// i + k * gap: covering receivers darkens every beam that ends there, so the LEDs of a covered strip still
// reach uncovered receivers with their oblique beams, while a dead LED sends no beam at all.
//
// Settings text (frame keys "cover", "dead", "flicker"; several items joined with '+', "none" for none):
//   cover=x:10-14+y:3      receivers 10..14 of the X row and 3 of the Y row get no light
//   dead=x:40+y:7          LED 40 of the X row and LED 7 of the Y row emit nothing
//   flicker=x:20:0.3       receiver 20 of the X row gets its light in 30 % of the scans (default 50 %)
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Tessellor/model/BeamModel.h"

namespace skyplate::emulator {

enum class BeamRow { X, Y };

struct LedRange {
    BeamRow row = BeamRow::X;
    int first = 0;
    int last = 0;
    double share = 0.5;  // flicker only: the share of scans in which the light arrives
};

struct BeamFaults {
    std::vector<LedRange> covered;
    std::vector<LedRange> dead;
    std::vector<LedRange> flickering;

    bool Empty() const { return covered.empty() && dead.empty() && flickering.empty(); }
};

// One of the three keys' values into its list; false with a reason (the list is then unchanged).
bool ParseLedRanges(const std::string& text, bool withShare, std::vector<LedRange>& ranges, std::string& error);
std::string FormatLedRanges(const std::vector<LedRange>& ranges, bool withShare);

// Applies the faults to one scan's beam words (the model's layout, virtual edge LEDs included). Positions
// beyond the frame's rows are ignored. `random` decides the flickering receivers' scans.
void ApplyBeamFaults(const BeamFaults& faults, const tessellor::model::BeamModel& model, std::vector<uint16_t>& words,
                     std::mt19937& random);

}  // namespace skyplate::emulator
