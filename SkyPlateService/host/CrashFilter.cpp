#include "SkyPlateService/host/CrashFilter.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "SkyPlateService/host/ServiceStatus.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/program.h"
#include "ZelSource/platform/service_manager.h"

namespace skyplate::service::host {

namespace {
// Narrow copies of the service's log prefixes: the filter may not convert text.
const char* const kProgramPrefix = "Service : ";
const char* const kExceptionPrefix = "Exception - ";
const char* const kDebugPrefix = "Debug - ";

const char* const kSystemdRun = "/usr/bin/systemd-run";

ZelSource::DetachedProgram& Builder() {
    static ZelSource::DetachedProgram builder;
    return builder;
}

// Under a running systemd the builder goes into a scope of its own: it outlives the crashed service
// without staying in the service's control group, where the manager would find it left over when it
// restarts the service (and stop it with the unit).
std::vector<std::string> BuilderCommand() {
    std::vector<std::string> command{ZelSource::ProgramFolder() + "/SkyPlateBuilder", "/StartService", "5000"};
    if (ZelSource::IsStartedByServiceManager() && access("/run/systemd/system", F_OK) == 0 &&
        access(kSystemdRun, X_OK) == 0)
        command.insert(command.begin(), {kSystemdRun, "--scope", "--quiet", "--collect"});
    return command;
}
}  // namespace

void InstallCrashFilter() {
    Builder().Prepare(BuilderCommand());
    ZelSource::InstallCrashHandlers(CrashFilter);
}

void CrashFilter() {
    const ZelSource::ZelLogSettings& log = ZelSource::LogSettings();
    ZelSource::WriteCrashLogLine(kProgramPrefix, kExceptionPrefix, "Program exited");
    if (TheServiceStatus().CurrentState() == SERVICE_RUNNING) {
        ZelSource::WriteCrashLogLine(kProgramPrefix, kExceptionPrefix, "Unknown exception,We will try to restart.");
        Builder().Start();
    } else if (log.enabled && log.minimumLevel <= ZelSource::LogLevel(0)) {
        ZelSource::WriteCrashLogLine(kProgramPrefix, kDebugPrefix, "Exit Exception");
    }
}

}  // namespace skyplate::service::host
