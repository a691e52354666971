#pragma once
// The commands that work on the selected frame: each sends its packets, maps the frame's blocks to and
// from the keys of Message.xml and logs its own failures.
#include <string>

#include "Protocol/ConfigBlock.h"
#include "Protocol/NvmItems.h"
#include "SkyPlateService/command/MessageFile.h"
#include "SkyPlateService/device/ZelHIDServer.h"

namespace skyplate::service::command {

struct CommandRun {
    MessageFile& message;
    ZelSource::ZelHIDServer& server;   // open on the selected frame
    protocol::ConfigBlock config;      // the frame's own configuration block, as it answered the selection
    std::string parameter;             // P of "/DeviceCommand" N P; empty when none was passed
    protocol::NvmItemRecord record{};  // the one NVM record buffer of the run, zero at first
};

// Runs command N (0 and 2 to 14, 16 to 19; any other number does nothing). True when the device part of
// the command succeeded: the run's status is then "Succeed", whatever the key writes after it do.
bool RunFrameCommand(int command, CommandRun& run);

}  // namespace skyplate::service::command
