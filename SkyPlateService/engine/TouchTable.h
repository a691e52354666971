#pragma once
// The process-wide touch table: what every frame's session publishes and what the touch output thread
// sends to applications about every 10 ms.
#include <cstdint>
#include <mutex>

namespace skyplate::service {

// One touch, positions in 0..1 units of the active area.
struct TouchRecord {
    float x = 0;       // across the active area
    float y = 0;       // down the active area
    float width = 0;   // extent along x
    float height = 0;  // extent along y
    float area = 0;
    int32_t identifier = 0;  // the table index: frame slot * 48 + the frame's touch identity
};
static_assert(sizeof(TouchRecord) == 24, "a touch record is six 4-byte fields");

struct TouchEntry {
    int alive = 0;
    TouchRecord record;
};

// 256 entries; the frame in device slot s owns entries s * 48 to s * 48 + 47, so five frames never collide.
class TouchTable {
public:
    static constexpr int kEntries = 256;
    static constexpr int kEntriesPerSlot = 48;
    static constexpr int kSlots = 5;

    // Replaces the touches of one frame: clears the slot's alive flags and enters the first count records
    // by their identifiers. Takes the lock. A record whose identifier is outside the slot's entries is
    // logged and left out, so a frame never writes over another's touches; an invalid slot changes
    // nothing. Count 0 removes all of the frame's touches.
    void Publish(int slot, int count, const TouchRecord* records);

    // Held by Publish and by every output dispatch; readers of entries() must hold it.
    std::mutex& Lock() { return lock_; }
    const TouchEntry* entries() const { return entries_; }

private:
    std::mutex lock_;
    TouchEntry entries_[kEntries];
};

// The one table of the service, alive for the whole process.
TouchTable& ServiceTouchTable();

}  // namespace skyplate::service
