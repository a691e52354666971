/*
 * Maps the program's 32-bit exit codes to 8-bit process exit statuses.
 */
#include "SkyPlateService/host/ServiceNames.h"

namespace skyplate::service::host {

int ProcessExitStatus(uint32_t exitCode) {
    // Example: 0x2000003 gives 203, 100000 gives 255, and 300 keeps its low byte, 44.
    if (exitCode >= EXIT_CODE_INSTALL_FAILED && exitCode <= EXIT_CODE_BAD_COMMAND_LINE)
        return 200 + static_cast<int>(exitCode - 0x2000000);
    if (exitCode == EXIT_CODE_NO_VCHIP) return 255;
    return static_cast<int>(exitCode & 0xFF);
}

}  // namespace skyplate::service::host
