#pragma once
// The frame emulator's control socket (tools/emulator/README.md): one command line, one reply line.
#include <string>

namespace skyplate::tests {

// Sends one command over a connection of its own; the reply line ("ok ..." or "error ..."), empty when
// the socket cannot be reached or no reply came within timeoutMs.
std::string EmulatorCommand(const std::string& controlSocket, const std::string& line, unsigned timeoutMs = 65000);

}  // namespace skyplate::tests
