#pragma once
// The XML step of the output dispatch: the touch table as one XML touch packet, OSC in XML form inside
// an OSCPACKET element, on one line with no declaration.
#include <cstdint>
#include <string>

#include "SkyPlateService/engine/TouchTable.h"

namespace skyplate::service::output {

// Replaces packet with the packet text (without its terminating zero byte, which the send adds): the
// head with port and TIME (elapsedMs / 1000 as a float, "%f"), a "set" message per alive entry in index
// order (identifier, x, y, 0, 0, area, width, height), "alive" with the alive identifiers, "fseq" with
// frameSequence. Reuses packet's storage, so a steady stream allocates nothing. Call with the table
// lock held.
void BuildXmlTouchPacket(std::string& packet, const engine::TouchEntry* entries, int port, int32_t frameSequence,
                         int32_t elapsedMs);

}  // namespace skyplate::service::output
