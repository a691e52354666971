/*
 * Runs the process as a service. The main thread blocks the control signals, starts a service
 * thread for ServiceMain, and turns signals into controls until that thread ends. ServiceMain
 * walks the status from start-pending through running to stopped, with ServiceStartup, DeviceLoop
 * and MTReset in between. The control handler only reports stop-pending and sets the stop event,
 * which ends DeviceLoop.
 */
#include "SkyPlateService/host/ServiceMain.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "SkyPlateService/host/ServiceEvents.h"
#include "SkyPlateService/host/ServiceHost.h"
#include "SkyPlateService/host/ServiceStatus.h"
#include "SkyPlateService/host/ServiceWatchdog.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelPath.h"
#include "ZelSource/platform/clock.h"
#include "ZelSource/platform/service_manager.h"

namespace skyplate::service::host {

namespace {
constexpr unsigned kStopPendingCheckPoint = 1;
constexpr unsigned kStopPendingWaitHintMs = 5000;
constexpr unsigned kShutdownCheckPoint = 2;
constexpr unsigned kShutdownWaitHintMs = 10000;
constexpr long kSignalSliceNs = 50 * 1000 * 1000;
constexpr unsigned kRegistrationPollMs = 10;

// Both flags are set by the service thread. startupFailed is read after the join and serviceEnded
// on each pass of the main loop; the dispatcher resets both at each start.
std::atomic<bool> startupFailed{false};
std::atomic<bool> serviceEnded{false};

sigset_t ControlSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&signals, signalNumber);
    return signals;
}

int ControlOf(int signalNumber) {
    switch (signalNumber) {
        case SIGTERM:
        case SIGINT:
            return SERVICE_CONTROL_STOP;
        case SIGHUP:
            return SERVICE_CONTROL_INTERROGATE;
        default:
            return SERVICE_CONTROL_USER;
    }
}

// Registering the control handler: from here on the main thread turns stop signals into controls. A
// signal that came earlier stays pending until then.
bool RegisterServiceCtrlHandler() {
    TheServiceStatus().SetRegistered(true);
    return true;
}

// The main thread's part: controls from signals while the service thread lives.
void WaitForControls(const sigset_t& signals) {
    const timespec slice{0, kSignalSliceNs};
    // Each pass keeps the watchdog. Until the handler is registered the loop polls every 10 ms;
    // after that it waits at most 50 ms for a signal, so the end of the service thread is seen
    // within about that time.
    while (!serviceEnded) {
        KeepWatchdog();
        if (!TheServiceStatus().IsRegistered()) {
            ZelSource::ZelSleep(kRegistrationPollMs);
            continue;
        }
        siginfo_t info{};
        int signalNumber = sigtimedwait(&signals, &info, &slice);
        // sigtimedwait returns -1 on timeout or interruption, so only a delivered signal becomes a
        // control.
        if (signalNumber > 0) ServiceControlHandler(ControlOf(signalNumber));
    }
}
}  // namespace

bool StartServiceCtrlDispatcher() {
    if (!ZelSource::IsStartedByServiceManager()) {
        errno = ENOTCONN;
        return false;
    }
    // Blocked before any thread exists, so that only the main thread ever takes the stop signals.
    const sigset_t signals = ControlSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    startupFailed = false;
    serviceEnded = false;
    std::thread serviceThread([] {
        ServiceMain();
        serviceEnded = true;
    });
    WaitForControls(signals);
    serviceThread.join();
    TheServiceStatus().SetRegistered(false);
    return true;
}

bool ServiceStartupFailed() { return startupFailed; }

void ServiceMain() {
    ServiceStatus& status = TheServiceStatus();
    status.Set(SERVICE_START_PENDING);
    ZelSource::ConfigureProgramLog(L"Service : ");
    ZEL_DEBUG(L"ServiceMain ");
    ZelSource::SetModuleDirectory();
    // A failed start-up never registers the handler, so the reports below return false and only
    // the exit status tells the manager. MTReset still runs on whatever was built.
    if (!ServiceStartup()) {
        startupFailed = true;
    } else if (!RegisterServiceCtrlHandler()) {
        ZEL_EXCEPTION_ERR(L"Handler not installed ");
    } else {
        status.Report();
        status.Set(SERVICE_RUNNING);
        status.Report();
        DeviceLoop();
    }
    // A wait hint of 10000 ms goes out as EXTEND_TIMEOUT_USEC=10000000.
    status.Set(SERVICE_STOP_PENDING, kShutdownCheckPoint, kShutdownWaitHintMs);
    status.Report();
    MTReset();
    status.Set(SERVICE_STOPPED);
    status.Report();
    ZEL_DEBUG(L"Service stopped ");
}

void ServiceControlHandler(int control) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
            ZEL_DEBUG(L"Trying to stop service. ");
            // The status is reported before the stop event is set, so the manager hears
            // stop-pending before DeviceLoop ends.
            TheServiceStatus().Set(SERVICE_STOP_PENDING, kStopPendingCheckPoint, kStopPendingWaitHintMs);
            TheServiceStatus().Report();
            ServiceStopEvent().Set();
            break;
        case 2:  // pause
        case 3:  // continue
        case SERVICE_CONTROL_INTERROGATE:
        case 5:  // shutdown
            break;
        // SIGUSR1 and SIGUSR2 arrive here as SERVICE_CONTROL_USER and are only noted in the event
        // log.
        default:
            ReportServiceEvent(L"Bad service request");
            break;
    }
}

}  // namespace skyplate::service::host
