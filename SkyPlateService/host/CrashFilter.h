#pragma once
// The service's unhandled-exception filter: a crash is logged and, when the service was running, the
// builder is started ("SkyPlateBuilder /StartService 5000" from the service's own folder) to bring the
// service back, besides the service manager's own restart.

namespace skyplate::service::host {

// Prepares the builder's command line and installs CrashFilter for every crash signal and std::terminate.
void InstallCrashFilter();

// The filter itself: runs once, on the crashing thread, inside a signal handler.
void CrashFilter();

}  // namespace skyplate::service::host
