/*
 * Keeps one table of touch entries for all frames, with a fixed range of entries per device slot.
 * A session's Publish clears its slot's alive flags, enters the listed records, stamps the slot's
 * time, counts the publish and wakes any waiter. The output thread, holding Lock(), waits on that
 * count, withdraws slots whose stamp has gone stale and can clear everything. The per-slot
 * publishedAt and withdrawn flag are the state Publish and WithdrawSilentFrames share.
 */
#include "SkyPlateService/engine/TouchTable.h"

#include <chrono>

#include "ZelSource/ZelLog.h"

namespace skyplate::service::engine {

int64_t TouchTable::MonotonicMicroseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void TouchTable::Publish(int slot, int count, const TouchRecord* records) {
    if (slot < 0 || slot >= kSlots) {
        ZEL_EXCEPTION(L"Touch table: no device slot %d", slot);
        return;
    }
    const int first = slot * kEntriesPerSlot;
    const int end = first + kEntriesPerSlot;
    // The clock is read before the lock is taken, so the call adds nothing to the time others
    // wait.
    const int64_t now = clock_();
    std::unique_lock<std::mutex> guard(lock_);
    // The slot's previous alive flags decide which records are new touches: an entry listed in the
    // last publish keeps its generation.
    bool wasAlive[kEntriesPerSlot];
    for (int i = first; i < end; ++i) {
        wasAlive[i - first] = entries_[i].alive != 0;
        entries_[i].alive = 0;
    }
    for (int i = 0; i < count; ++i) {
        const int index = records[i].identifier;
        if (index < first || index >= end) {
            ZEL_DEBUG(L"Touch table: identifier %d is not in slot %d, dropped", index, slot);
            continue;
        }
        // The second test stops an identifier repeated within one publish from raising the
        // generation twice.
        if (!wasAlive[index - first] && !entries_[index].alive) ++entries_[index].generation;
        entries_[index].alive = 1;
        entries_[index].record = records[i];
    }
    slots_[slot].publishedAt = now;
    slots_[slot].withdrawn = false;
    ++publishes_;
    guard.unlock();           // the woken output thread takes the lock at once: it must be free by then
    published_.notify_all();  // no waiter unless the outputs publish on scan: then no system call either
}

bool TouchTable::WaitForPublish(std::unique_lock<std::mutex>& guard, uint64_t seen,
                                std::chrono::steady_clock::time_point deadline) {
    // The predicate covers spurious wake-ups, and it returns true at once when a publish already
    // moved the count past seen.
    return published_.wait_until(guard, deadline, [&] { return publishes_ != seen; });
}

void TouchTable::WithdrawSilentFrames(int64_t silenceUs) {
    const int64_t now = clock_();
    for (int slot = 0; slot < kSlots; ++slot) {
        SlotState& state = slots_[slot];
        // A slot that never published has publishedAt 0 and so counts as silent, but it holds no
        // alive entries and is skipped below without being marked withdrawn.
        if (state.withdrawn || now - state.publishedAt < silenceUs) continue;
        const int first = slot * kEntriesPerSlot;
        int withdrawn = 0;
        for (int i = first; i < first + kEntriesPerSlot; ++i) {
            withdrawn += entries_[i].alive;
            entries_[i].alive = 0;
        }
        if (withdrawn == 0) continue;  // nothing held: nothing to say, and a quiet frame is no news
        state.withdrawn = true;
        ZEL_INFO(L"Frame in slot %d sent no scan for %lld ms: %d touches withdrawn", slot,
                 static_cast<long long>((now - state.publishedAt) / 1000), withdrawn);
    }
}

void TouchTable::ClearAll() {
    // Only the alive flags are cleared; generations and slot states stay, so a later publish still
    // raises the generation of each re-entered touch.
    for (TouchEntry& entry : entries_) entry.alive = 0;
}

TouchTable& ServiceTouchTable() {
    static TouchTable table;
    return table;
}

}  // namespace skyplate::service::engine
