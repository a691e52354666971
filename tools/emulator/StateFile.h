#pragma once
// The settings a host writes into a frame (configuration, calibration, effects and software-mode
// blocks, NVM items), kept in a text file so that they outlive the emulator. Each line is one frame
// option ("key=value", the same keys as --frame), so a state file can also be written by hand.
#include <string>

#include "tools/emulator/FrameSettings.h"

namespace skyplate::emulator {

// Applies the file's options; a missing file is no error (the frame starts from its options). False with
// "file:line: ..." for a line that is not a valid option.
bool LoadStateFile(const std::string& path, FrameSettings& settings, std::string& error);
// Writes the file anew (through a temporary file, so that a crash never leaves half a file).
bool SaveStateFile(const std::string& path, const FrameSettings& settings, std::string& error);

}  // namespace skyplate::emulator
