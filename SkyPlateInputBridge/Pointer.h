#pragma once
// The absolute pointer of mouse mode, shared by every frame: ABS_X/Y over the whole desktop (0..32767)
// and the left and right buttons. Each report writes what changed, position first, then SYN_REPORT.
#include <cstdint>
#include <memory>

#include "SkyPlateInputBridge/EventSink.h"

namespace skyplate::bridge {

class Pointer {
public:
    static DeviceDescription Describe();  // "SkyPlate Pointer"

    explicit Pointer(std::unique_ptr<EventDevice> device) : device_(std::move(device)) {}

    // Buttons as the mouse report has them: bit 0 left, bit 1 right.
    void Report(uint8_t buttons, int x, int y);
    // Lets go of every pressed button where the pointer is.
    void Release() { Report(0, x_, y_); }
    uint8_t Buttons() const { return buttons_; }

private:
    std::unique_ptr<EventDevice> device_;
    uint8_t buttons_ = 0;
    int x_ = -1, y_ = -1;
};

}  // namespace skyplate::bridge
