#pragma once
// An event sink that keeps the latest events of every device it made (a ring of keptEvents; the oldest go
// first), and writes each one as a line ("<device name>: EV_ABS ABS_MT_SLOT 1") to a file descriptor when
// given one. The program records into the file only (keptEvents 0), so a long recording costs no memory.
// Safe to read from one thread while the bridge's device thread writes.
#include <cstddef>
#include <deque>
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
    static constexpr size_t kKeptEvents = 65536;

    explicit RecordingSink(int outputFd = -1, size_t keptEvents = kKeptEvents)
        : outputFd_(outputFd), keptEvents_(keptEvents) {}

    std::unique_ptr<EventDevice> Create(const DeviceDescription& description, std::string& error) override;

    std::vector<DeviceDescription> Devices() const;
    std::vector<RecordedEvent> Events() const;  // the kept ones, oldest first
    void Clear();

private:
    class Device;
    void Record(const RecordedEvent& event);

    const int outputFd_;
    const size_t keptEvents_;
    mutable std::mutex lock_;  // everything below
    std::vector<DeviceDescription> devices_;
    std::deque<RecordedEvent> events_;
};

}  // namespace skyplate::bridge
