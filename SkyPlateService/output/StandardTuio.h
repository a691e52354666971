#pragma once
// The standard TUIO 1.1 profile of the TUIO step: what TUIO 1.1 clients expect, beside the classic
// bundle that existing applications of this system read (TuioBundle.h).
//
// - "/tuio/2Dcur set s x y X Y m" with the velocity in normalised units per second, from the touch's
//   positions over the last 60 ms or more (a least-squares line through them against the times their
//   scans were published), and the motion acceleration over the same span;
// - session identifiers unique while the service runs: a touch gets the next number when it starts,
//   whatever frame, slot or table entry it has;
// - one bundle per frame with a "source" message ("skyplate:N@host", N the frame's slot + 1), so that
//   clients that handle several sources tell the frames apart;
// - the touch's extent as "/tuio/2Dblb" with the same session identifier;
// - no "set" for a touch whose values did not change since the previous bundle of its frame.
#include <cstdint>
#include <string>

#include "SkyPlateService/engine/TouchTable.h"

namespace osc {
class OutboundPacketStream;
}

namespace skyplate::service::output {

class StandardTuio {
public:
    // hostName goes into the source names.
    explicit StandardTuio(const std::string& hostName);

    // Takes in the table as it is now: new touches get their session, moved touches their velocity.
    // Call once per dispatch with the table lock held, before the bundles are written.
    void Update(const engine::TouchTable& table);

    // The frames that get a bundle: frame 1 (slot 0, where a single frame always is) from the start, every
    // other frame once it has shown a touch, so that its clients also see its touches end.
    bool HasBundle(int slot) const { return slot == 0 || seen_[slot]; }

    // The bundle of one frame: for "/tuio/2Dcur", then for "/tuio/2Dblb": source, alive, the changed sets,
    // fseq. Marks the sets as sent.
    void WriteBundle(osc::OutboundPacketStream& stream, int slot, int32_t frameSequence);

    // The session identifier of a table entry's current touch; 0 when the entry is not alive.
    int32_t SessionOf(int index) const { return cursors_[index].alive ? cursors_[index].session : 0; }

private:
    struct Values {
        float x = 0, y = 0;    // position
        float vx = 0, vy = 0;  // velocity, units per second
        float accel = 0;       // change of speed per second
        float width = 0, height = 0, area = 0;
        bool SameMotion(const Values& other) const;
        bool SameExtent(const Values& other) const;
    };
    // A position the output saw, with the publish time of its scan and the speed it was given.
    struct Sample {
        int64_t at = 0;
        float x = 0, y = 0, speed = 0;
    };
    static constexpr int kHistory = 16;  // 150 ms of dispatches: more than the velocity's span
    struct Cursor {
        bool alive = false;
        uint32_t generation = 0;
        int32_t session = 0;
        Sample history[kHistory];  // ring, newest at newest
        int newest = 0;
        int samples = 0;
        Values now;
        Values sent;
        bool sentOnce = false;  // sent holds what clients have
    };

    void Start(Cursor& cursor, const engine::TouchEntry& entry, int64_t publishedAt);
    static void Move(Cursor& cursor, const engine::TouchRecord& record, int64_t publishedAt);
    static int BaselineAge(const Cursor& cursor, int64_t publishedAt);
    void WriteCursorMessages(osc::OutboundPacketStream& stream, int slot, int32_t frameSequence);
    void WriteBlobMessages(osc::OutboundPacketStream& stream, int slot, int32_t frameSequence);

    std::string sources_[engine::TouchTable::kSlots];
    bool seen_[engine::TouchTable::kSlots] = {};
    Cursor cursors_[engine::TouchTable::kEntries];
    int32_t nextSession_ = 1;
};

}  // namespace skyplate::service::output
