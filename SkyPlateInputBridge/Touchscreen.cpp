/*
 * Drives a type-B multitouch device. Touch and Lift only change each slot's wanted values and mark
 * the device dirty. Flush then compares wanted with sent for every slot, writes the differences,
 * updates the single-touch emulation (ABS_X/Y of the oldest contact, BTN_TOUCH and the BTN_TOOL
 * count) and ends with SYN_REPORT. A lifted slot stays unusable until its lift has been sent, so a
 * new contact never takes a slot within the same event frame as its lift. Tracking ids cycle up to
 * kMaxTrackingId, skipping ids still wanted or sent.
 */
#include "SkyPlateInputBridge/Touchscreen.h"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cmath>

namespace skyplate::bridge {

using protocol::DriverContact;
using protocol::kDriverUnits;

namespace {

// Units per millimetre across a length of the touch area; 0 when it is unknown.
int Resolution(int millimetres) {
    // kDriverUnits over the length, rounded and at least 1: 32767 units over 1430 mm gives 23 per
    // millimetre.
    return millimetres > 0 ? std::max(1, static_cast<int>(std::lround(double(kDriverUnits) / millimetres))) : 0;
}

// BTN_TOOL_* for a number of contacts: one finger up to five or more.
unsigned ToolFor(int contacts) {
    static const unsigned tools[] = {BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP, BTN_TOOL_QUADTAP,
                                     BTN_TOOL_QUINTTAP};
    // 0 contacts gives no tool, 3 gives TRIPLETAP, and 7 is capped to QUINTTAP.
    return contacts <= 0 ? 0 : tools[std::min(contacts, 5) - 1];
}

}  // namespace

DeviceDescription Touchscreen::Describe(int frame, const std::optional<FrameSize>& size) {
    const int xResolution = size ? Resolution(size->widthMm) : 0;
    const int yResolution = size ? Resolution(size->heightMm) : 0;
    DeviceDescription description;
    description.name = "SkyPlate Touch Frame " + std::to_string(frame + 1);
    description.properties = {INPUT_PROP_DIRECT};
    description.keys = {BTN_TOUCH,          BTN_TOOL_FINGER,  BTN_TOOL_DOUBLETAP,
                        BTN_TOOL_TRIPLETAP, BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP};
    description.axes = {
        {ABS_X, 0, kDriverUnits, xResolution},
        {ABS_Y, 0, kDriverUnits, yResolution},
        {ABS_MT_SLOT, 0, kSlots - 1, 0},
        {ABS_MT_TRACKING_ID, 0, kMaxTrackingId, 0},
        {ABS_MT_POSITION_X, 0, kDriverUnits, xResolution},
        {ABS_MT_POSITION_Y, 0, kDriverUnits, yResolution},
        {ABS_MT_TOUCH_MAJOR, 0, kDriverUnits, xResolution},
        {ABS_MT_TOUCH_MINOR, 0, kDriverUnits, xResolution},
    };
    return description;
}

int Touchscreen::Find(int identifier) const {
    for (int i = 0; i < kSlots; ++i)
        if (slots_[i].identifier == identifier) return i;
    return -1;
}

int Touchscreen::FreeSlot() const {
    for (int i = 0; i < kSlots; ++i)
        if (slots_[i].identifier < 0 && slots_[i].sent.trackingId < 0) return i;
    return -1;
}

int Touchscreen::NewTrackingId() {
    for (;;) {
        const int id = nextTrackingId_;
        // Wraps from kMaxTrackingId back to 0.
        nextTrackingId_ = id == kMaxTrackingId ? 0 : id + 1;
        const bool inUse = std::any_of(std::begin(slots_), std::end(slots_), [id](const Slot& slot) {
            return slot.wanted.trackingId == id || slot.sent.trackingId == id;
        });
        if (!inUse) return id;  // at most 2 x kSlots ids are in use, so this ends
    }
}

int Touchscreen::ContactCount() const {
    return static_cast<int>(
        std::count_if(std::begin(slots_), std::end(slots_), [](const Slot& slot) { return slot.identifier >= 0; }));
}

bool Touchscreen::Touch(int identifier, const DriverContact& contact) {
    int index = Find(identifier);
    if (index < 0) {
        index = FreeSlot();
        // Flushing can help only when there are unsent changes, such as lifts that are still
        // pending.
        if (index < 0 && dirty_) {
            Flush();  // slots lifted in this frame of events become free once the kernel has seen it
            index = FreeSlot();
        }
        if (index < 0) return false;
        slots_[index].identifier = identifier;
        // order records arrival, so the oldest contact still down drives the single-touch axes.
        slots_[index].order = nextOrder_++;
        slots_[index].wanted.trackingId = NewTrackingId();
    }
    Values& wanted = slots_[index].wanted;
    wanted.x = contact.x;
    wanted.y = contact.y;
    // Width 30 and height 12 give major 30 and minor 12.
    wanted.major = std::max(contact.width, contact.height);
    wanted.minor = std::min(contact.width, contact.height);
    dirty_ = true;
    return true;
}

void Touchscreen::Lift(int identifier) {
    const int index = Find(identifier);
    if (index < 0) return;
    slots_[index].identifier = -1;
    // The cleared wanted values are what the next Flush compares against when it emits the lift.
    slots_[index].wanted = Values{};
    dirty_ = true;
}

void Touchscreen::Emit(unsigned type, unsigned code, int value) {
    device_->Write(type, code, value);
    ++emitted_;
}

void Touchscreen::EmitSlot(int index) {
    Values& sent = slots_[index].sent;
    const Values& wanted = slots_[index].wanted;
    // A tracking id that appeared or changed means every value must be restated.
    const bool newContact = wanted.trackingId >= 0 && wanted.trackingId != sent.trackingId;
    const bool changed = wanted.trackingId != sent.trackingId ||
                         (wanted.trackingId >= 0 && (wanted.x != sent.x || wanted.y != sent.y ||
                                                     wanted.major != sent.major || wanted.minor != sent.minor));
    if (!changed) return;
    // ABS_MT_SLOT is written only when switching slots; currentSlot_ persists across flushes, like
    // the kernel's current slot.
    if (currentSlot_ != index) Emit(EV_ABS, ABS_MT_SLOT, index);
    currentSlot_ = index;
    if (wanted.trackingId != sent.trackingId) Emit(EV_ABS, ABS_MT_TRACKING_ID, wanted.trackingId);
    if (wanted.trackingId >= 0) {
        // A new contact states every value; a moving one only those that changed.
        if (newContact || wanted.x != sent.x) Emit(EV_ABS, ABS_MT_POSITION_X, wanted.x);
        if (newContact || wanted.y != sent.y) Emit(EV_ABS, ABS_MT_POSITION_Y, wanted.y);
        if (newContact || wanted.major != sent.major) Emit(EV_ABS, ABS_MT_TOUCH_MAJOR, wanted.major);
        if (newContact || wanted.minor != sent.minor) Emit(EV_ABS, ABS_MT_TOUCH_MINOR, wanted.minor);
    }
    // sent now mirrors what the device has been told, including a lift.
    sent = wanted;
}

void Touchscreen::EmitSingleTouch() {
    const Slot* oldest = nullptr;
    for (const Slot& slot : slots_)
        if (slot.identifier >= 0 && (!oldest || slot.order < oldest->order)) oldest = &slot;
    if (oldest) {
        // Uses the oldest contact's sent values, which EmitSlot has just updated.
        if (oldest->sent.x != sentX_) Emit(EV_ABS, ABS_X, sentX_ = oldest->sent.x);
        if (oldest->sent.y != sentY_) Emit(EV_ABS, ABS_Y, sentY_ = oldest->sent.y);
    }
    const int contacts = ContactCount();
    if ((contacts > 0) != sentTouch_) Emit(EV_KEY, BTN_TOUCH, sentTouch_ = contacts > 0);
    const int tool = static_cast<int>(ToolFor(contacts));
    if (tool != sentTool_) {
        // The old tool key is released before the new one is pressed: going from 1 to 2 contacts
        // sends FINGER 0, then DOUBLETAP 1.
        if (sentTool_ != 0) Emit(EV_KEY, static_cast<unsigned>(sentTool_), 0);
        if (tool != 0) Emit(EV_KEY, static_cast<unsigned>(tool), 1);
        sentTool_ = tool;
    }
}

void Touchscreen::Flush() {
    if (!dirty_) return;
    dirty_ = false;
    // Counts only this flush's events, so an unchanged state writes nothing.
    emitted_ = 0;
    for (int i = 0; i < kSlots; ++i) EmitSlot(i);
    EmitSingleTouch();
    if (emitted_ > 0) Emit(EV_SYN, SYN_REPORT, 0);  // a contact that stood still makes no frame
}

}  // namespace skyplate::bridge
