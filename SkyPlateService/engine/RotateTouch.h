#pragma once
#include "SkyPlateService/engine/TouchTable.h"

namespace skyplate::service::engine {

// Turns a touch to the display orientation: angle 90 (or 1), 180 (or 2) or 270 (or 3) degrees; any other
// value leaves it as it is. A quarter turn swaps width and height.
void RotateTouch(TouchRecord& record, int angle);

}  // namespace skyplate::service::engine
