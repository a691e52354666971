#pragma once
// One frame's touchscreen: a direct multi-touch device in the kernel's protocol B. Contacts are known by
// the frame's touch identifier; each gets a slot and a tracking id of its own while it is down. Changes
// are collected and written as one frame of events by Flush: for every changed slot ABS_MT_SLOT and its
// values (a new contact its new tracking id, a lifted one -1), then the single-touch emulation (ABS_X/Y
// of the oldest contact, BTN_TOUCH, BTN_TOOL_* for the number of contacts) and SYN_REPORT.
//
// A slot that the kernel still knows as down is never given to another contact in the same frame of
// events, and a tracking id still in use is never handed out again.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Protocol/DriverReports.h"
#include "SkyPlateInputBridge/EventSink.h"

namespace skyplate::bridge {

// The touch area of a frame in millimetres, for the devices' resolution.
struct FrameSize {
    int widthMm = 0;
    int heightMm = 0;
};

class Touchscreen {
public:
    static constexpr int kSlots = 32;
    static constexpr int kMaxTrackingId = 65535;

    // "SkyPlate Touch Frame <frame + 1>"; resolutions from the size when known.
    static DeviceDescription Describe(int frame, const std::optional<FrameSize>& size);

    explicit Touchscreen(std::unique_ptr<EventDevice> device) : device_(std::move(device)) {}

    // Puts the contact down, or moves it when it is down. False when every slot is taken.
    bool Touch(int identifier, const protocol::DriverContact& contact);
    void Lift(int identifier);  // nothing when it is not down
    bool IsDown(int identifier) const { return Find(identifier) >= 0; }
    int ContactCount() const;
    // Writes what changed since the last flush; nothing when nothing did.
    void Flush();

private:
    struct Values {
        int trackingId = -1;
        int x = -1, y = -1, major = -1, minor = -1;
    };
    struct Slot {
        int identifier = -1;  // -1: free
        uint64_t order = 0;   // when it came down: the oldest contact drives the single-touch emulation
        Values wanted;
        Values sent;
    };

    int Find(int identifier) const;
    int FreeSlot() const;
    int NewTrackingId();
    void Emit(unsigned type, unsigned code, int value);
    void EmitSlot(int index);
    void EmitSingleTouch();

    std::unique_ptr<EventDevice> device_;
    Slot slots_[kSlots];
    int currentSlot_ = -1;  // the slot the last ABS_MT_SLOT named
    int nextTrackingId_ = 0;
    uint64_t nextOrder_ = 1;
    int sentX_ = -1, sentY_ = -1;
    int sentTool_ = 0;  // BTN_TOOL_* pressed, 0 none
    bool sentTouch_ = false;
    bool dirty_ = false;
    int emitted_ = 0;  // events of the frame being written
};

}  // namespace skyplate::bridge
