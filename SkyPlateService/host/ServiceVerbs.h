#pragma once
// The command-line face of the service program: one verb, run at once, its exit code returned.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skyplate::service::host {

// arguments as the program got them (argv[0] first). The first argument is compared exactly, letter case
// included, with "/Install", "/Uninstall", "/Start", "/Stop", "/InstallAndStart", "/DeviceCommand" (only
// with a command number after it), "/GetVChip" and "/CheckFiles". Returns the verb's exit code, or none
// when there is no argument or it names no verb.
std::optional<uint32_t> RunVerb(const std::vector<std::string>& arguments);

// Pause before each of the two start attempts of "/InstallAndStart".
constexpr unsigned kInstallAndStartPauseMs = 1000;

uint32_t InstallAndStart();
// The firmware version byte of the first frame, or EXIT_CODE_NO_VCHIP.
uint32_t GetVChip();
// Runs the device command tool with the command number and the parameter; always 0.
uint32_t DeviceCommand(const std::vector<std::string>& arguments);

}  // namespace skyplate::service::host
