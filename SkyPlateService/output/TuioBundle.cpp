/*
 * Writes the classic TUIO cursor bundle straight into an OSC stream as one immediate bundle. It
 * makes two passes over the entries in index order: the first writes a set message for each alive
 * entry, and the second writes one alive message listing them. The fseq message comes last.
 */
#include "SkyPlateService/output/TuioBundle.h"

#include "Protocol/TuioAddresses.h"
#include "osc/OscOutboundPacketStream.h"

namespace skyplate::service::output {

using engine::TouchEntry;
using engine::TouchRecord;
using engine::TouchTable;

namespace {
const char* const kCursorAddress = protocol::kTuioCursorAddress;
constexpr float kVelocityX = 0.01f;  // a constant in the place of the X velocity, as clients expect it
}  // namespace

void WriteTuioBundle(osc::OutboundPacketStream& stream, const TouchEntry* entries, int32_t frameSequence) {
    stream << osc::BeginBundleImmediate;
    for (int i = 0; i < TouchTable::kEntries; ++i) {
        if (!entries[i].alive) continue;
        const TouchRecord& touch = entries[i].record;
        // The identifier is cast to osc::int32 so that it is written as an OSC integer; the
        // position, width and height go out as floats, and the area is never sent.
        stream << osc::BeginMessage(kCursorAddress) << "set" << static_cast<osc::int32>(touch.identifier) << touch.x
               << touch.y << kVelocityX << touch.width << touch.height << osc::EndMessage;
    }
    stream << osc::BeginMessage(kCursorAddress) << "alive";
    for (int i = 0; i < TouchTable::kEntries; ++i) {
        // Reusing the alive test of the set pass keeps alive in the same index order as the set
        // messages.
        if (entries[i].alive) stream << static_cast<osc::int32>(entries[i].record.identifier);
    }
    stream << osc::EndMessage;
    // The fseq message comes last, after alive, as the final message of the bundle.
    stream << osc::BeginMessage(kCursorAddress) << "fseq" << static_cast<osc::int32>(frameSequence) << osc::EndMessage;
    stream << osc::EndBundle;
}

}  // namespace skyplate::service::output
