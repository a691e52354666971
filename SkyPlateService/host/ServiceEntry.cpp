/*
 * Runs the program: process-wide set-up, then either a command-line verb whose exit code ends the
 * process, or the service run through the dispatcher, whose outcome picks the exit status. The
 * status record is reset before either path, so reports start from stopped and unregistered.
 */
#include "SkyPlateService/host/ServiceEntry.h"

#include <optional>
#include <string>
#include <vector>

#include "SkyPlateService/host/ServiceEvents.h"
#include "SkyPlateService/host/ServiceMain.h"
#include "SkyPlateService/host/ServiceNames.h"
#include "SkyPlateService/host/ServiceStatus.h"
#include "SkyPlateService/host/ServiceVerbs.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelPath.h"
#include "ZelSource/platform/allocator.h"
#include "ZelSource/platform/last_error.h"

namespace skyplate::service::host {

int RunServiceProgram(int argc, char** argv) {
    ZelSource::BoundAllocatorArenas();  // first: before any thread allocates
    ZelSource::SetModuleDirectory();
    ZelSource::ConfigureProgramLog(L"Service : ");
    const std::vector<std::string> arguments(argv, argv + argc);
    TheServiceStatus().ResetForEntry();

    if (std::optional<uint32_t> verbExitCode = RunVerb(arguments)) return ProcessExitStatus(*verbExitCode);
    // An argument that named no verb still reaches the dispatcher but leaves BAD_COMMAND_LINE
    // (status 209) behind; no argument at all gives 0.
    const uint32_t exitCode = arguments.size() >= 2 ? EXIT_CODE_BAD_COMMAND_LINE : EXIT_CODE_SUCCESS;

    if (!StartServiceCtrlDispatcher()) {
        ZEL_EXCEPTION_ERR(L"StartServiceCtrlDispatcher Failed code:0x%0.8X ", ZelSource::ZelGetLastError());
        ReportServiceEvent(L"Register Service Main Function Error!");
        return ProcessExitStatus(exitCode);
    }
    // Only a clean command line lets a failed start-up end with status 1, which the manager takes
    // as a failure.
    if (exitCode == EXIT_CODE_SUCCESS && ServiceStartupFailed()) return kStartupFailedExitStatus;
    return ProcessExitStatus(exitCode);
}

}  // namespace skyplate::service::host
