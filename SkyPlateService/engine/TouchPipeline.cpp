/*
 * Links the scan steps to the shared touch table and the driver device. It publishes by the
 * context's slot, folds core touch identities into that slot's table range and copies the output
 * switches out of the session blocks. The driver device is handed out only once it is open, with
 * reopen attempts held to one per retry interval after a failure.
 */
#include "SkyPlateService/engine/TouchPipeline.h"

#include "ZelSource/platform/clock.h"

namespace skyplate::service::engine {

void PublishTouches(int count, const DeviceContext& context, const TouchRecord* records) {
    ServiceTouchTable().Publish(context.slot, count, records);
}

int32_t TouchIdentifier(int slot, int identity) {
    const int perSlot = TouchTable::kEntriesPerSlot;
    // The double modulo keeps negative identities inside the slot. With 48 entries per slot, slot
    // 2 and identity -1 give ((-1 % 48) + 48) % 48 = 47, so index 143.
    return slot * perSlot + ((identity % perSlot) + perSlot) % perSlot;
}

ScanSettings ScanSettings::From(const SessionBlocks& blocks) {
    ScanSettings settings;
    settings.touchLimit = blocks.info.contacts;
    settings.mouseEnabled = blocks.softwareMode.mouseEnabled != 0;
    settings.win7Mode = blocks.softwareMode.win7Mode != 0;
    settings.tuioTcpMode = blocks.softwareMode.tuioTcpMode != 0;
    settings.tuioUdpMode = blocks.softwareMode.tuioUdpMode != 0;
    return settings;
}

ZelSource::ZelTouch* DriverOutput::Ready() {
    if (device_ == nullptr || paths_.empty()) return nullptr;
    if (device_->IsOpened()) return device_;
    const uint32_t now = ZelSource::ZelTickCount();
    // The unsigned subtraction stays right across a tick-count wraparound. The first attempt, and
    // any attempt after a success, is never held back.
    if (failedBefore_ && now - lastAttempt_ < kRetryOpenMs) return nullptr;
    // A device that closed itself after failed writes is enabled again before it is reopened.
    if (!device_->IsEnabled()) device_->Enable();
    lastAttempt_ = now;
    failedBefore_ = !device_->EnsureOpen(paths_.front());
    return failedBefore_ ? nullptr : device_;
}

}  // namespace skyplate::service::engine
