#pragma once
// Where the bridge's input events go: Linux input devices that the sink creates and writes. The uinput
// sink makes real devices through libevdev; the recording sink keeps the events (and may print them),
// which is how the translation is tested and what "--record" shows.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace skyplate::bridge {

struct AbsoluteAxis {
    unsigned code = 0;  // ABS_*
    int minimum = 0;
    int maximum = 0;
    int resolution = 0;  // units per millimetre; 0 when unknown
};

// What a device is: its name, event codes and axes. Properties are INPUT_PROP_* values.
struct DeviceDescription {
    std::string name;
    std::vector<unsigned> properties;
    std::vector<unsigned> keys;  // EV_KEY codes
    std::vector<AbsoluteAxis> axes;
};

// One created input device. Events are written in order; SYN_REPORT ends a frame of events.
class EventDevice {
public:
    virtual ~EventDevice() = default;
    // False when the event could not be written (it is lost; the device stays usable).
    virtual bool Write(unsigned type, unsigned code, int value) = 0;
    // Where readers find it (/dev/input/eventN); empty when it has no such node.
    virtual std::string Node() const { return {}; }
};

class EventSink {
public:
    virtual ~EventSink() = default;
    // A new device; nullptr with the reason in error when it cannot be made.
    virtual std::unique_ptr<EventDevice> Create(const DeviceDescription& description, std::string& error) = 0;
};

}  // namespace skyplate::bridge
