#pragma once
// The service's name and the exit codes of its program.
#include <cstdint>

namespace skyplate::service::host {

// The unit name, the event-log source and the name the service runs under.
constexpr const char* kServiceName = "SkyPlateService";
constexpr const wchar_t* kServiceNameWide = L"SkyPlateService";

// Exit codes as callers of the verbs know them; ProcessExitStatus gives the status the process ends with.
enum ServiceExitCode : uint32_t {
    EXIT_CODE_SUCCESS = 0,
    EXIT_CODE_INSTALL_FAILED = 0x2000001,
    EXIT_CODE_UNINSTALL_FAILED = 0x2000002,
    EXIT_CODE_START_FAILED = 0x2000003,
    EXIT_CODE_STOP_FAILED = 0x2000004,  // also "/InstallAndStart" that could not start the service
    EXIT_CODE_BAD_COMMAND_LINE = 0x2000009,
    EXIT_CODE_NO_VCHIP = 100000,  // "/GetVChip": no frame, or no answer
};

// A run as the service whose start-up failed ends with this status, so that the service manager takes
// it as a failure and restarts the service.
constexpr int kStartupFailedExitStatus = 1;

// A process exit status keeps 8 bits: 0x2000001..0x2000009 become 201..209 and 100000 becomes 255, so
// that no failure reads as 0 or 1; codes from 0 to 255 stay as they are.
int ProcessExitStatus(uint32_t exitCode);

}  // namespace skyplate::service::host
