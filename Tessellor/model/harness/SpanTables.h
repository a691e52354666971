#pragma once
// Tables of the harness across receiver darkening thresholds and finger sizes on one frame model.

#include <vector>

#include "Tessellor/model/BeamModel.h"

namespace tessellor::model::harness {

// Finger diameters the span tables run besides the 10 mm of every table: a
// stylus, a child's finger, a thumb, a palm's edge.
inline const std::vector<double> kSpanDiameters = {6.0, 7.0, 16.0, 20.0};

void PrintSpanTables(const FrameModel& frame, const std::vector<double>& thresholds,
                     const std::vector<double>& diameters);

}  // namespace tessellor::model::harness
