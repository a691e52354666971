#pragma once
// An event sink that keeps every event of every device it made, and writes each one as a line
// ("<device name>: EV_ABS ABS_MT_SLOT 1") to a file descriptor when given one. Safe to read from one
// thread while the bridge's device thread writes.
#include <mutex>
#include <string>
#include <vector>

#include "SkyPlateInputBridge/EventSink.h"

namespace skyplate::bridge {

struct RecordedEvent {
    std::string device;
    unsigned type = 0;
    unsigned code = 0;
    int value = 0;
};

// The line of one event, with the kernel's names of type and code.
std::string EventLine(const RecordedEvent& event);

class RecordingSink : public EventSink {
public:
    explicit RecordingSink(int outputFd = -1) : outputFd_(outputFd) {}

    std::unique_ptr<EventDevice> Create(const DeviceDescription& description, std::string& error) override;

    std::vector<DeviceDescription> Devices() const;
    std::vector<RecordedEvent> Events() const;
    void Clear();

private:
    class Device;
    void Record(const RecordedEvent& event);

    const int outputFd_;
    mutable std::mutex lock_;  // everything below
    std::vector<DeviceDescription> devices_;
    std::vector<RecordedEvent> events_;
};

}  // namespace skyplate::bridge
