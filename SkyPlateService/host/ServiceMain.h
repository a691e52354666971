#pragma once
// The program run as the service: the dispatcher, ServiceMain on its own thread, and the control handler
// on the main thread, which waits for the stop signals.
namespace skyplate::service::host {

// Controls, as the signals deliver them: SIGTERM and SIGINT stop, SIGHUP interrogates (nothing to do),
// SIGUSR1 and SIGUSR2 are no control of ours.
enum ServiceControl : int {
    SERVICE_CONTROL_STOP = 1,
    SERVICE_CONTROL_INTERROGATE = 4,
    SERVICE_CONTROL_USER = 128,
};

// Connects to the service manager and runs the service until it has stopped. False, with errno
// ENOTCONN, when the process was not started by the manager (NOTIFY_SOCKET unset): nothing runs then.
bool StartServiceCtrlDispatcher();
// True when the last run's start-up failed, so that the process ends as a failure.
bool ServiceStartupFailed();

// The whole life of the service; runs on the dispatcher's service thread.
void ServiceMain();
// Handles one control; runs on the main thread and never waits for the service thread.
void ServiceControlHandler(int control);

}  // namespace skyplate::service::host
