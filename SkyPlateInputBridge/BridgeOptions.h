#pragma once
// The bridge's command line.
#include <string>
#include <vector>

#include "SkyPlateInputBridge/ReportTranslator.h"

namespace skyplate::bridge {

struct BridgeOptions {
    std::string folder;                  // --dir; default $SKYPLATE_DEVICE_DIR, else the service's run folder
    std::string name = "input-bridge";   // --name: the socket file in the folder
    std::string record;                  // --record FILE or "-": events as lines, no uinput devices
    std::string uinput = "/dev/uinput";  // --uinput PATH
    ReportTranslator::Options translation;
};

extern const char* const kBridgeUsage;

// False with the reason for a command line we cannot take.
bool ParseBridgeOptions(const std::vector<std::string>& arguments, BridgeOptions& options, std::string& error);

}  // namespace skyplate::bridge
