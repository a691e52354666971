/*
 * Checks at most once per interval whether the frame's orientation item matches the display, and
 * rewrites it and sends command 6 when it does not.
 */
#include "SkyPlateFrame/factory/OrientationSync.h"

#include "Protocol/NvmItems.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::frame {

using namespace skyplate::protocol;

void SyncOrientation(const RequestSender& send, uint32_t& lastCheck, uint32_t now,
                     const OrientationSource& orientation) {
    // Unsigned subtraction keeps this right across tick wraparound: lastCheck 0xFFFFF000 and now
    // 0x800 give 6144, which is at least 5000.
    if (now - lastCheck < kOrientationCheckIntervalMs) return;
    // Set before the read, so a failed read waits a full interval before the next try.
    lastCheck = now;

    NvmItemRecord record;
    if (!ReadNvmItem(send, NVM_INDEX_ORIENTATION, record)) return;
    const int display = orientation();

    std::optional<OrientationItem> item = record.DataAs<OrientationItem>();
    if (item && item->IsValid()) {
        if (item->orientation == display) return;
        // The rest of the item is the frame's; only the orientation changes.
        item->orientation = display;
        WriteNvmItem(send, NvmItemRecord::ForWrite(NVM_INDEX_ORIENTATION, *item));
    } else {
        OrientationItem fresh;
        fresh.size = OrientationItem::kExpectedSize;
        fresh.orientation = display;
        WriteNvmItem(send, NvmItemRecord::ForWrite(NVM_INDEX_ORIENTATION, fresh));
        ZEL_INFO(L"update orientation %u", static_cast<unsigned>(display));
    }
    ZEL_DEBUG(L"Reset device for either screen solution or display orientation");
    SendConfigurationEvent(send);
}

}  // namespace skyplate::frame
