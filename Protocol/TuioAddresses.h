#pragma once
// The OSC addresses of the TUIO 1.1 profiles the touch outputs speak, as every sender and reader spells them.

namespace skyplate::protocol {

constexpr const char* kTuioCursorAddress = "/tuio/2Dcur";  // the touches as cursors
constexpr const char* kTuioBlobAddress = "/tuio/2Dblb";    // the touches with their extents

}  // namespace skyplate::protocol
