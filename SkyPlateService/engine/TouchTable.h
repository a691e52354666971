#pragma once
// The process-wide touch table: what every frame's session publishes and what the touch output thread
// sends to applications about every 10 ms.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace skyplate::service::engine {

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
    // Grows by one whenever the entry comes alive after a publish that did not list it: an output that
    // sees another value knows a new touch took the entry, even if it never saw the entry empty.
    uint32_t generation = 0;
};

// 256 entries; the frame in device slot s owns entries s * 48 to s * 48 + 47, so five frames never collide.
class TouchTable {
public:
    static constexpr int kEntries = 256;
    static constexpr int kEntriesPerSlot = 48;
    static constexpr int kSlots = 5;

    // Monotonic microseconds: when each frame last published.
    using Clock = int64_t (*)();
    static int64_t MonotonicMicroseconds();

    explicit TouchTable(Clock clock = MonotonicMicroseconds) : clock_(clock) {}

    // Replaces the touches of one frame: clears the slot's alive flags and enters the first count records
    // by their identifiers, and notes the time. Takes the lock. A record whose identifier is outside the
    // slot's entries is logged and left out, so a frame never writes over another's touches; an invalid
    // slot changes nothing. Count 0 removes all of the frame's touches.
    void Publish(int slot, int count, const TouchRecord* records);

    // A frame that stopped scanning (hung firmware, a cable pulled slowly) would hold its touches until
    // its session gives up on it, seconds later, and applications would keep them pressed. This clears
    // the touches of every frame that has not published for silenceUs or more (logged once per silence);
    // the frame's next publish brings them back as new touches. Call with the lock held.
    void WithdrawSilentFrames(int64_t silenceUs);

    // Clears every entry, as at the end of all sessions. Call with the lock held.
    void ClearAll();

    // When the frame in the slot last published (clock time); 0 before its first publish. Lock held.
    int64_t PublishedAt(int slot) const { return slots_[slot].publishedAt; }

    // How many publishes there have been; the touch output thread's publish-on-scan mode waits for it to
    // move. Lock held.
    uint64_t Publishes() const { return publishes_; }
    // Waits, with the lock held through guard, until the count of publishes is no longer seen or the
    // deadline has come; true when a publish came.
    bool WaitForPublish(std::unique_lock<std::mutex>& guard, uint64_t seen,
                        std::chrono::steady_clock::time_point deadline);

    // Held by Publish and by every output dispatch; readers of entries() must hold it.
    std::mutex& Lock() { return lock_; }
    const TouchEntry* entries() const { return entries_; }

private:
    struct SlotState {
        int64_t publishedAt = 0;
        bool withdrawn = false;  // its touches were withdrawn for silence and it has not published since
    };

    Clock clock_;
    std::mutex lock_;
    std::condition_variable published_;  // notified by every Publish
    uint64_t publishes_ = 0;
    TouchEntry entries_[kEntries];
    SlotState slots_[kSlots];
};

// The one table of the service, alive for the whole process.
TouchTable& ServiceTouchTable();

}  // namespace skyplate::service::engine
