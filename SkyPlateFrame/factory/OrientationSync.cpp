#include "SkyPlateFrame/factory/OrientationSync.h"

#include "SkyPlateService/device/protocol/NvmItems.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::frame {

using namespace skyplate::protocol;

void OrientationSync::SyncOrientation(uint32_t now) {
    if (now - lastCheck_ < kCheckIntervalMs) return;
    lastCheck_ = now;

    NvmItemRecord record;
    if (!ReadNvmItem(send_, NVM_INDEX_ORIENTATION, record)) return;
    const int orientation = orientation_();

    std::optional<OrientationItem> item = record.DataAs<OrientationItem>();
    if (item && item->IsValid()) {
        if (item->orientation == orientation) return;
        // The rest of the item is the frame's; only the orientation changes.
        item->orientation = orientation;
        WriteNvmItem(send_, NvmItemRecord::ForWrite(NVM_INDEX_ORIENTATION, *item));
    } else {
        OrientationItem fresh;
        fresh.size = OrientationItem::kExpectedSize;
        fresh.orientation = orientation;
        WriteNvmItem(send_, NvmItemRecord::ForWrite(NVM_INDEX_ORIENTATION, fresh));
        ZEL_INFO(L"update orientation %u", static_cast<unsigned>(orientation));
    }
    ZEL_DEBUG(L"Reset device for either screen solution or display orientation");
    SendConfigurationEvent(send_);
}

}  // namespace skyplate::frame
