#pragma once
// Touch tables for the output tests, filled as the sessions would fill them.
#include <initializer_list>
#include <vector>

#include "SkyPlateService/engine/TouchTable.h"

namespace skyplate::service::output::testing {

// A touch at the table index it names, with the extents given.
inline engine::TouchRecord Touch(int identifier, float x, float y, float width = 0, float height = 0, float area = 0) {
    engine::TouchRecord record;
    record.x = x;
    record.y = y;
    record.width = width;
    record.height = height;
    record.area = area;
    record.identifier = identifier;
    return record;
}

// Enters the touches through Publish, slot by slot, as the sessions do.
inline void Fill(engine::TouchTable& table, std::initializer_list<engine::TouchRecord> touches) {
    for (int slot = 0; slot < engine::TouchTable::kSlots; ++slot) {
        std::vector<engine::TouchRecord> mine;
        for (const engine::TouchRecord& touch : touches) {
            if (touch.identifier / engine::TouchTable::kEntriesPerSlot == slot) mine.push_back(touch);
        }
        table.Publish(slot, static_cast<int>(mine.size()), mine.data());
    }
}

// 48 touches in each of the first count / 48 slots, then the rest in the next slot.
inline void FillCount(engine::TouchTable& table, int count) {
    for (int slot = 0; slot < engine::TouchTable::kSlots; ++slot) {
        std::vector<engine::TouchRecord> mine;
        for (int i = slot * 48; i < count && i < (slot + 1) * 48; ++i) {
            mine.push_back(Touch(i, (i % 100) / 100.0f, 0.5f, 0.02f, 0.03f, 0.0006f));
        }
        table.Publish(slot, static_cast<int>(mine.size()), mine.data());
    }
}

}  // namespace skyplate::service::output::testing
