#include "SkyPlateService/host/CrashFilter.h"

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

ZelSource::DetachedProgram& Builder() {
    static ZelSource::DetachedProgram builder;
    return builder;
}
}  // namespace

void InstallCrashFilter() {
    Builder().Prepare({ZelSource::ProgramFolder() + "/SkyPlateBuilder", "/StartService", "5000"});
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
