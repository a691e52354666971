/*
 * Runs udevadm, or the program named by a non-empty SKYPLATE_UDEVADM, with fixed arguments; each
 * public call gives true only when the program starts and then exits with code 0.
 */
#include "SkyPlateBuilder/devcon/DevconUdev.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "ZelSource/platform/process.h"

namespace skyplate::devcon {

namespace {
bool RunUdevadm(std::vector<std::string> arguments) {
    const char* program = std::getenv("SKYPLATE_UDEVADM");
    arguments.insert(arguments.begin(), program && *program ? program : "udevadm");
    uint32_t exitCode = 0;
    return ZelSource::RunProgramAndWait(arguments, exitCode) && exitCode == 0;
}
}  // namespace

bool ReloadUdevRules() { return RunUdevadm({"control", "--reload"}); }

bool TriggerHidrawDevices() { return RunUdevadm({"trigger", "--subsystem-match=hidraw"}); }

}  // namespace skyplate::devcon
