/*
 * Turns one touch record, in unit coordinates, by a quarter, half or three-quarter turn.
 */
#include "SkyPlateService/engine/RotateTouch.h"

#include <utility>

#include "ZelSource/ZelLog.h"

namespace skyplate::service::engine {

void RotateTouch(TouchRecord& record, int angle) {
    ZEL_DEBUG(L"running in orientation: %d", angle);
    const float x = record.x, y = record.y;
    switch (angle) {
        case 90:
        case 1:
            // For example, (0.2, 0.7) becomes (0.3, 0.2).
            record.x = 1 - y;
            record.y = x;
            std::swap(record.width, record.height);
            break;
        case 270:
        case 3:
            // For example, (0.2, 0.7) becomes (0.7, 0.8).
            record.x = y;
            record.y = 1 - x;
            std::swap(record.width, record.height);
            break;
        case 180:
        case 2:
            // For example, (0.2, 0.7) becomes (0.8, 0.3).
            record.x = 1 - x;
            record.y = 1 - y;
            break;
        default:
            break;
    }
}

}  // namespace skyplate::service::engine
