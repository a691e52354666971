#pragma once
// Where the nine nodes of a point calibration table (NVM item 23) sit on the screen.
//
// A table holds, for each node, the position at which the frame reports a finger on that node. Its nodes
// are normally the screen's corners, edge middles and centre (0, 1/2 and 1 of each axis). A frame whose
// range does not reach the screen's edges (shifted, or smaller than the screen) cannot hold its corners
// in 0..65535; its table holds the nodes of a grid inset by a tenth of the screen at each edge instead,
// and the mapping continues the border cells' mapping beyond them. Such an inset table is marked by its
// values' last bits: every x odd, every y even. A table made by a formula that treats x and y alike (a
// regular grid, k * 65535 / n) never looks so; the writer of a corner table makes the centre's x even
// should its measured values happen to.
#include <cstddef>

#include "Protocol/NvmItems.h"

namespace skyplate::protocol {

constexpr double kInsetGridMargin = 0.1;  // of the screen, at each edge

// True for a table whose x values are all odd and whose y values are all even: an inset-grid table.
inline bool IsInsetGridTable(const PointCalibrationItem& table) {
    for (const auto& point : table.points)
        if ((point.x & 1u) == 0 || (point.y & 1u) != 0) return false;
    return true;
}

// The screen position (0..1) of node column or row k (0..2) of a corner or an inset table.
inline double GridNodePosition(size_t k, bool inset) {
    const double margin = inset ? kInsetGridMargin : 0.0;
    return margin + k * (1.0 - 2 * margin) / 2;
}

}  // namespace skyplate::protocol
