#pragma once
// The control channel's client side, for shell scripts: "SkyPlateFrameEmulator --send SOCKET CMD..."
// sends each command to a running emulator and prints each reply line.
#include <string>
#include <vector>

namespace skyplate::emulator {

// Sends the commands one after another over one connection and writes the replies to standard output.
// Returns 0 when every reply began with "ok", 3 when one did not, 1 when the emulator cannot be reached.
int SendControlCommands(const std::string& socketPath, const std::vector<std::string>& commands);

}  // namespace skyplate::emulator
