#pragma once
// Touch tables for the output tests, filled as the sessions would fill them, and the frame sequence of the
// bundles they send.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "SkyPlateService/engine/TouchTable.h"
#include "osc/OscReceivedElements.h"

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

// The fseq of a classic bundle (its last message); -1 for none.
inline int FrameSequenceOf(const std::string& datagram) {
    if (datagram.empty()) return -1;
    osc::ReceivedBundle bundle(
        osc::ReceivedPacket(datagram.data(), static_cast<osc::osc_bundle_element_size_t>(datagram.size())));
    auto element = bundle.ElementsBegin();
    for (uint32_t i = 1; i < bundle.ElementCount(); ++i) ++element;
    osc::ReceivedMessage last(*element);
    auto arg = last.ArgumentsBegin();
    if (std::string((arg++)->AsString()) != "fseq") return -1;
    return arg->AsInt32();
}

}  // namespace skyplate::service::output::testing
