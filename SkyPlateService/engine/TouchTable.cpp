#include "SkyPlateService/engine/TouchTable.h"

#include "ZelSource/ZelLog.h"

namespace skyplate::service {

void TouchTable::Publish(int slot, int count, const TouchRecord* records) {
    if (slot < 0 || slot >= kSlots) {
        ZEL_EXCEPTION(L"Touch table: no device slot %d", slot);
        return;
    }
    const int first = slot * kEntriesPerSlot;
    const int end = first + kEntriesPerSlot;
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = first; i < end; ++i) entries_[i].alive = 0;
    for (int i = 0; i < count; ++i) {
        const int index = records[i].identifier;
        if (index < first || index >= end) {
            ZEL_DEBUG(L"Touch table: identifier %d is not in slot %d, dropped", index, slot);
            continue;
        }
        entries_[index].alive = 1;
        entries_[index].record = records[i];
    }
}

TouchTable& ServiceTouchTable() {
    static TouchTable table;
    return table;
}

}  // namespace skyplate::service
