/*
 * Each device the sink creates forwards every event to the sink's Record. Record keeps the event
 * in a bounded deque and, when an output descriptor was given, writes it as a text line. Device
 * descriptions are kept in creation order for Devices().
 */
#include "SkyPlateInputBridge/RecordingSink.h"

#include <libevdev/libevdev.h>
#include <unistd.h>

namespace skyplate::bridge {

namespace {

// Falls back to the number when libevdev has no name for it, so an unknown code 999 prints as
// "999".
std::string NameOr(const char* name, unsigned value) { return name ? name : std::to_string(value); }

}  // namespace

std::string EventLine(const RecordedEvent& event) {
    return event.device + ": " + NameOr(libevdev_event_type_get_name(event.type), event.type) + " " +
           NameOr(libevdev_event_code_get_name(event.type, event.code), event.code) + " " + std::to_string(event.value);
}

class RecordingSink::Device : public EventDevice {
public:
    // Keeps a reference to the sink, so the sink must outlive every device it created.
    Device(RecordingSink& sink, std::string name) : sink_(sink), name_(std::move(name)) {}
    bool Write(unsigned type, unsigned code, int value) override {
        sink_.Record({name_, type, code, value});
        // Always reports success; the outcome of writing the line to the file does not reach the
        // caller.
        return true;
    }

private:
    RecordingSink& sink_;
    const std::string name_;
};

// error is left untouched because creation here always yields a device.
std::unique_ptr<EventDevice> RecordingSink::Create(const DeviceDescription& description, std::string&) {
    std::lock_guard<std::mutex> guard(lock_);
    devices_.push_back(description);
    return std::make_unique<Device>(*this, description.name);
}

std::vector<DeviceDescription> RecordingSink::Devices() const {
    std::lock_guard<std::mutex> guard(lock_);
    return devices_;
}

std::vector<RecordedEvent> RecordingSink::Events() const {
    std::lock_guard<std::mutex> guard(lock_);
    return std::vector<RecordedEvent>(events_.begin(), events_.end());
}

void RecordingSink::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    events_.clear();
}

void RecordingSink::Record(const RecordedEvent& event) {
    std::lock_guard<std::mutex> guard(lock_);
    // With keptEvents 0 nothing is kept. Otherwise, once the deque holds keptEvents entries the
    // oldest is popped before each push, so the size never exceeds the limit.
    if (keptEvents_ > 0) {
        if (events_.size() == keptEvents_) events_.pop_front();
        events_.push_back(event);
    }
    // Events are still kept in memory when there is no output descriptor.
    if (outputFd_ < 0) return;
    const std::string line = EventLine(event) + "\n";
    // One write per line, so that a reader of the file never sees half a line.
    if (write(outputFd_, line.data(), line.size()) < 0) return;
}

}  // namespace skyplate::bridge
