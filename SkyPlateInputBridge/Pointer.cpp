/*
 * Turns mouse reports into the shared pointer's events, remembering the last position and buttons
 * written so that each report emits only what differs.
 */
#include "SkyPlateInputBridge/Pointer.h"

#include <linux/input-event-codes.h>

#include "Protocol/DriverReports.h"

namespace skyplate::bridge {

using protocol::kDriverUnits;
using protocol::kMouseLeftButton;
using protocol::kMouseRightButton;

DeviceDescription Pointer::Describe() {
    DeviceDescription description;
    description.name = "SkyPlate Pointer";
    description.keys = {BTN_LEFT, BTN_RIGHT};
    // Both axes span 0..kDriverUnits with unknown resolution, since the pointer covers the whole
    // desktop rather than one measured frame.
    description.axes = {{ABS_X, 0, kDriverUnits, 0}, {ABS_Y, 0, kDriverUnits, 0}};
    return description;
}

void Pointer::Report(uint8_t buttons, int x, int y) {
    bool wrote = false;
    auto write = [&](unsigned type, unsigned code, int value) {
        device_->Write(type, code, value);
        wrote = true;
    };
    // The position first, so that a press or release lands where the report says.
    if (x >= 0 && x != x_) write(EV_ABS, ABS_X, x_ = x);
    if (y >= 0 && y != y_) write(EV_ABS, ABS_Y, y_ = y);
    for (auto [bit, code] : {std::pair{kMouseLeftButton, BTN_LEFT}, std::pair{kMouseRightButton, BTN_RIGHT}}) {
        const bool pressed = buttons & bit;
        if (pressed != bool(buttons_ & bit)) write(EV_KEY, static_cast<unsigned>(code), pressed);
    }
    // Only the two known bits are kept, so other bits never count as held in Buttons().
    buttons_ = buttons & (kMouseLeftButton | kMouseRightButton);
    // A report that changed nothing writes no empty SYN_REPORT frame.
    if (wrote) device_->Write(EV_SYN, SYN_REPORT, 0);
}

}  // namespace skyplate::bridge
