#pragma once
// The TUIO step of the output dispatch: one "/tuio/2Dcur" bundle from the touch table.
#include <cstdint>

#include "SkyPlateService/engine/TouchTable.h"

namespace osc {
class OutboundPacketStream;
}

namespace skyplate::service::output {

// Writes the bundle straight into the stream: a "set" message per alive entry in index order (string
// "set", int32 identifier, floats x, y, 0.01 in the place of the X velocity, width, height), then
// "alive" with the alive identifiers, then "fseq" with frameSequence. The bytes are those of the same
// bundle built as ZelOscBundle and serialised by ZelOscSender; writing directly keeps the dispatch free
// of allocations. Needs about 15 KB of stream for 256 alive entries. Call with the table lock held.
void WriteTuioBundle(osc::OutboundPacketStream& stream, const engine::TouchEntry* entries, int32_t frameSequence);

}  // namespace skyplate::service::output
