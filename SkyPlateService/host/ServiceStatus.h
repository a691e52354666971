#pragma once
// The service status record: written by the program entry, ServiceMain and the control handler, read by
// the crash filter, and reported to the service manager as notification datagrams.
#include <atomic>
#include <mutex>
#include <string>

namespace skyplate::service::host {

enum ServiceCurrentState : int {
    SERVICE_STOPPED = 1,
    SERVICE_START_PENDING = 2,
    SERVICE_STOP_PENDING = 3,
    SERVICE_RUNNING = 4,
};

constexpr int SERVICE_WIN32_OWN_PROCESS = 16;
constexpr int SERVICE_ACCEPT_STOP = 1;

class ServiceStatus {
public:
    // The values at program entry: own process, stopped, stop accepted, everything else 0, not registered.
    void ResetForEntry();
    // A state change; exit codes, check point and wait hint are set with it.
    void Set(int currentState, unsigned checkPoint = 0, unsigned waitHintMs = 0);
    // The current state; async-signal-safe (the crash filter reads it).
    int CurrentState() const { return currentState_.load(); }

    // Registering the control handler gives the status handle: reports reach the manager only after it.
    void SetRegistered(bool registered);
    bool IsRegistered() const;
    // Sends the record to the service manager; false when no handler is registered or the send failed.
    bool Report();

    // What the service runs without, for whoever looks at its status: "XML touch stream (TCP port 3000
    // held by process 12 (nc))". Empty: nothing is missing. Kept until set again.
    void SetMissingOutput(const std::string& missing);

    // The datagram for the record: "STATUS=" and the state's name (with RUNNING, ", without " and the
    // missing output when one is), "READY=1" with running, "STOPPING=1"
    // with stop-pending, "EXTEND_TIMEOUT_USEC=" with a wait hint, one assignment a line.
    std::string NotificationText() const;

private:
    mutable std::mutex lock_;  // the record is written from the service thread and the main thread
    std::atomic<int> currentState_{SERVICE_STOPPED};
    int serviceType_ = SERVICE_WIN32_OWN_PROCESS;
    int controlsAccepted_ = SERVICE_ACCEPT_STOP;
    unsigned exitCode_ = 0;
    unsigned specificExitCode_ = 0;
    unsigned checkPoint_ = 0;
    unsigned waitHintMs_ = 0;
    bool registered_ = false;
    std::string missingOutput_;
};

// The one record of the process.
ServiceStatus& TheServiceStatus();

}  // namespace skyplate::service::host
