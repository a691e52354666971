#pragma once
// The event sink of a real desktop: every device is a uinput device made through libevdev, so that it
// appears under /dev/input and the desktop's input stack (libinput, the X server) takes it up.
#include <string>

#include "SkyPlateInputBridge/EventSink.h"

namespace skyplate::bridge {

class UinputSink : public EventSink {
public:
    explicit UinputSink(std::string uinputPath = "/dev/uinput") : uinputPath_(std::move(uinputPath)) {}

    // False with the reason when uinput cannot be opened for writing: no such node (the module is not
    // loaded, or a container without it) or no permission.
    bool Available(std::string& error) const;

    std::unique_ptr<EventDevice> Create(const DeviceDescription& description, std::string& error) override;

private:
    const std::string uinputPath_;
};

}  // namespace skyplate::bridge
