/*
 * Installs, uninstalls, starts and stops the service unit through ZelSource's service-manager
 * calls. FindUnit decides where the unit lives: a unit file this program installed, which is
 * written and removed, or a unit file the manager knows elsewhere, which is only enabled or
 * disabled. Stopping is recursive. StopServiceAndDependents checks that the unit can be queried,
 * waits out a pending stop, stops each active dependent the same way, then stops the unit and
 * polls until it is stopped or kStopWaitLimitMs passes. Failures are logged while the last error
 * code is kept for the caller.
 */
#include "SkyPlateService/host/ServiceControl.h"

#include <cerrno>
#include <optional>
#include <vector>

#include "SkyPlateService/host/ServiceEvents.h"
#include "SkyPlateService/host/ServiceNames.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelText.h"
#include "ZelSource/platform/clock.h"
#include "ZelSource/platform/last_error.h"
#include "ZelSource/platform/program.h"
#include "ZelSource/platform/service_manager.h"

namespace skyplate::service::host {

namespace {
using ZelSource::ServiceState;

constexpr unsigned kStopPendingPollMs = 200;
constexpr unsigned kStoppedPollMs = 500;

std::wstring Wide(const std::string& text) { return ZelSource::ZelUtf8ToWide(text); }

std::string OurUnit() { return ZelSource::ServiceUnitFileName(kServiceName); }

// Where the service's unit lives: the file /Install writes into the unit folder, or a file the manager
// found elsewhere (the Debian package's, in the system's unit folder). A package's unit is never
// rewritten or deleted here: installing it means enabling it, uninstalling it means disabling it.
enum class UnitPlace { None, OurFile, Packaged };

struct UnitLookup {
    UnitPlace place = UnitPlace::None;
    bool enabled = false;
    // Our own file always counts as installed, but a packaged unit counts only when enabled. A
    // disabled packaged unit therefore makes InstallService enable it rather than write a file.
    bool Installed() const { return place == UnitPlace::OurFile || (place == UnitPlace::Packaged && enabled); }
};

UnitLookup FindUnit() {
    // Our own unit file is reported as enabled without asking the manager.
    if (ZelSource::IsServiceUnitInstalled(kServiceName)) return {UnitPlace::OurFile, true};
    std::optional<ZelSource::UnitFileFacts> facts = ZelSource::QueryUnitFile(OurUnit());
    // A unit the manager reports with an empty fragment path is treated as absent.
    if (facts && !facts->fragmentPath.empty()) return {UnitPlace::Packaged, facts->enabled};
    // ENOENT tells callers that fail on a missing unit why they failed.
    errno = ENOENT;
    return {};
}

// The error that ends StopServiceAndDependents: what failed, for which unit.
using StopError = std::wstring;

// Polls until the unit is stopped; an error when the query fails or the wait limit passes.
std::optional<StopError> WaitUntilStopped(const std::string& unitName) {
    // With 500 ms between queries and a 30000 ms limit, a unit that never stops is queried about
    // 60 times before the timeout error.
    const uint32_t start = ZelSource::ZelTickCount();
    for (;;) {
        std::optional<ServiceState> state = ZelSource::QueryUnitState(unitName);
        if (!state) return StopError(L"could not query service: " + Wide(unitName));
        if (*state == ServiceState::Stopped) return std::nullopt;
        if (ZelSource::ZelTickCount() - start >= kStopWaitLimitMs) {
            errno = ETIMEDOUT;
            return StopError(L"service did not stop: " + Wide(unitName));
        }
        ZelSource::ZelSleep(kStoppedPollMs);
    }
}

// Waits out a pending stop. Any other non-stopped state passes after one 200 ms sleep, since the
// sleep comes before the StopPending check.
std::optional<StopError> StopUnitAndDependents(const std::string& unitName) {
    for (;;) {
        std::optional<ServiceState> state = ZelSource::QueryUnitState(unitName);
        if (!state) return StopError(L"could not query service: " + Wide(unitName));
        if (*state == ServiceState::Stopped) return std::nullopt;
        ZelSource::ZelSleep(kStopPendingPollMs);
        if (*state != ServiceState::StopPending) break;
    }
    std::optional<std::vector<std::string>> dependents = ZelSource::ActiveDependentServices(unitName);
    if (!dependents) return StopError(L"could not query service: " + Wide(unitName));
    for (const std::string& dependent : *dependents) {
        // Each dependent goes through the full recursive stop, and the first failure ends the
        // whole stop.
        if (!StopServiceAndDependents(dependent)) return StopError(L"could not stop service: " + Wide(dependent));
    }
    if (!ZelSource::StopUnit(unitName)) return StopError(L"could not control service: " + Wide(unitName));
    // The unit is stopped only after all its dependents, and the call then waits for the stopped
    // state.
    return WaitUntilStopped(unitName);
}
}  // namespace

bool IsServiceInstalled() { return ZelSource::IsServiceManagerAvailable() && FindUnit().Installed(); }

bool InstallService() {
    if (!ZelSource::IsServiceManagerAvailable()) return false;
    const UnitLookup found = FindUnit();
    if (found.Installed()) return true;
    // A disabled packaged unit is only enabled; no unit file is written for it.
    if (found.place == UnitPlace::Packaged) {
        ZEL_INFO(L"Enabling the packaged unit %ls", Wide(OurUnit()).c_str());
        return ZelSource::EnableUnit(OurUnit());
    }
    ZelSource::ServiceUnit unit;
    unit.name = kServiceName;
    unit.programPath = ZelSource::ProgramPath();
    unit.workingDirectory = ZelSource::ProgramFolder();
    // The program path is checked only after the unit is filled in, and an empty path installs
    // nothing.
    if (unit.programPath.empty()) return false;
    return ZelSource::InstallServiceUnit(unit);
}

bool UninstallService() {
    // Without a service manager there is nothing to remove, so this counts as success.
    if (!ZelSource::IsServiceManagerAvailable()) return true;
    const UnitLookup found = FindUnit();
    if (!found.Installed()) return true;
    // The service must stop before removal, and a failed stop leaves the unit in place.
    if (!StopServiceAndDependents(OurUnit())) return false;
    if (found.place == UnitPlace::Packaged) {
        ZEL_INFO(L"Disabling the packaged unit %ls; its file stays with the package", Wide(OurUnit()).c_str());
        if (ZelSource::DisableUnit(OurUnit())) return true;
        ReportServiceEvent(L"Service could not be deleted");
        return false;
    }
    if (!ZelSource::RemoveServiceUnit(kServiceName)) {
        ReportServiceEvent(L"Service could not be deleted");
        return false;
    }
    return true;
}

bool StopServiceAndDependents(const std::string& unitName) {
    ZEL_INFO(L"stopping %ls", Wide(unitName).c_str());
    std::optional<StopError> error;
    // The query up front turns an unknown unit into a "could not open" error before any stop is
    // attempted.
    if (!ZelSource::QueryUnitState(unitName))
        error = StopError(L"could not open service: " + Wide(unitName));
    else
        error = StopUnitAndDependents(unitName);
    if (!error) return true;
    // The code is saved and set back because logging may overwrite it.
    int code = ZelSource::ZelGetLastError();
    ZEL_EXCEPTION_ERR(L"could not stop service: %ls, %ls", Wide(unitName).c_str(), error->c_str());
    ZelSource::ZelSetLastError(code);
    return false;
}

bool StartInstalledService() {
    ZEL_DEBUG(L"ServiceCtrlStart ");
    if (!ZelSource::IsServiceManagerAvailable()) {
        ZEL_EXCEPTION_ERR(L"OpenSCManager failed");
        return false;
    }
    // Any found unit is started, including a packaged unit that is not enabled.
    if (FindUnit().place == UnitPlace::None) {
        ZEL_EXCEPTION_ERR(L"OpenService failed");
        return false;
    }
    if (!ZelSource::StartUnit(OurUnit())) {
        ZEL_EXCEPTION_ERR(L"StartService failed");
        return false;
    }
    return true;
}

bool StopInstalledService() {
    if (!ZelSource::IsServiceManagerAvailable() || FindUnit().place == UnitPlace::None) return false;
    std::optional<ServiceState> state = ZelSource::QueryUnitState(OurUnit());
    // Only a running unit is asked to stop; a stopped, pending or unqueryable one gives false.
    if (!state || *state != ServiceState::Running) return false;
    return ZelSource::StopUnit(OurUnit());
}

}  // namespace skyplate::service::host
