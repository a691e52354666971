#pragma once
// The service manager's operations behind the verbs, on the unit "SkyPlateService.service", wherever the
// manager finds it: the file /Install writes into the unit folder, or a package's unit (which these
// operations enable and disable but never write or delete). Each returns its success and logs its own
// failures; errno tells why one failed.
#include <string>

namespace skyplate::service::host {

// Bound of the wait for a stopped service in StopServiceAndDependents.
constexpr unsigned kStopWaitLimitMs = 30000;

bool IsServiceInstalled();
// Writes the unit for the running program (restart on failure after 3 s, no start limit) and enables it;
// a package's unit is enabled instead. An installed service (our file, or an enabled package unit) is left
// as it is.
bool InstallService();
// Stops the service and its active dependents, then removes the unit (a package's unit: disables it). An
// absent service is success.
bool UninstallService();
// Stops one unit after stopping the active services that depend on it, and waits for it to be stopped.
bool StopServiceAndDependents(const std::string& unitName);
// Asks the manager to start the service; does not wait for it.
bool StartInstalledService();
// Asks the manager to stop the service when it is running; does not wait for it.
bool StopInstalledService();

}  // namespace skyplate::service::host
