/*
 * Builds the read request for an NVM item, turns item 18's orientation into quarter turns and
 * tells whether an item 23 table holds any calibration. OrientationQuarterTurns chains three
 * checks: the record's tag, the item's size and the orientation's form. Failing any of them gives
 * 0.
 */
#include "Protocol/NvmItems.h"

namespace skyplate::protocol {

NvmItemRecord NvmItemRecord::ForRead(uint32_t item) {
    NvmItemRecord record;
    record.item = item;
    return record;
}

int OrientationItem::QuarterTurns() const {
    if (!IsValid()) return 0;
    switch (orientation) {
        case 0:
        case 1:
        case 2:
        case 3:
            return orientation;
        // Degree values map to turns, so 270 gives 3; any other value, such as 45 or -90, falls to
        // the default and counts as 0.
        case 90:
            return 1;
        case 180:
            return 2;
        case 270:
            return 3;
        default:
            return 0;
    }
}

int OrientationQuarterTurns(const std::optional<NvmItemRecord>& answer) {
    if (!answer) return 0;
    std::optional<OrientationItem> item = answer->DataAs<OrientationItem>();
    return item ? item->QuarterTurns() : 0;
}

bool PointCalibrationItem::IsCalibrated() const {
    for (const Point& point : points)
        if (point.x != 0 || point.y != 0) return true;
    return false;
}

}  // namespace skyplate::protocol
