#pragma once
// What the engine's tests read back from the service's touch table.
#include <mutex>
#include <utility>
#include <vector>

#include "SkyPlateService/engine/TouchTable.h"

namespace skyplate::service::engine::testing {

// The alive entries of the touch table, by index.
inline std::vector<std::pair<int, TouchRecord>> AliveTouches() {
    TouchTable& table = ServiceTouchTable();
    std::lock_guard<std::mutex> guard(table.Lock());
    std::vector<std::pair<int, TouchRecord>> alive;
    for (int i = 0; i < TouchTable::kEntries; ++i)
        if (table.entries()[i].alive) alive.emplace_back(i, table.entries()[i].record);
    return alive;
}

}  // namespace skyplate::service::engine::testing
