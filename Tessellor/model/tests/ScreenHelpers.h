#pragma once
// Small helpers shared by the detection and tracking tests.
//
// The library's records are packed, and GoogleTest's assertions take their
// arguments by reference: a field of a record is passed as +record.field, a
// value, so no reference to a misaligned field is ever bound.

#include <vector>

#include "Tessellor/model/ModelScreen.h"

namespace tessellor::model::testing {

// A finger whose centre sits at (u, v) in LED units of the beam geometry.
inline Finger FingerAtLed(const BeamModel& model, double u, double v, double diameterMm) {
    return {model.BeamToScreen({u / model.nX(), v / model.nY()}), diameterMm};
}

// Scans the same fingers `scans` times through the beam words.
inline void Hold(ModelScreen& screen, const std::vector<Finger>& fingers, int scans) {
    for (int s = 0; s < scans; ++s) screen.ScanWords(fingers);
}

// A screen point `mm` millimetres from another along x.
inline Point OffsetMm(const BeamModel& model, Point screen, double dxMm, double dyMm) {
    const Point mm = model.ScreenToMm(screen);
    return model.MmToScreen({mm.x + dxMm, mm.y + dyMm});
}

}  // namespace tessellor::model::testing
