/*
 * Keeps the one service status record behind a mutex and turns it into service manager
 * notification text. Report sends the text only once the control handler is registered. Set
 * replaces the state, check point and wait hint together and clears the exit codes.
 */
#include "SkyPlateService/host/ServiceStatus.h"

#include "ZelSource/platform/service_manager.h"

namespace skyplate::service::host {

namespace {
const char* StateName(int state) {
    switch (state) {
        case SERVICE_START_PENDING:
            return "START_PENDING";
        case SERVICE_RUNNING:
            return "RUNNING";
        case SERVICE_STOP_PENDING:
            return "STOP_PENDING";
        // Any value other than the three named states reads as STOPPED.
        default:
            return "STOPPED";
    }
}
}  // namespace

void ServiceStatus::ResetForEntry() {
    std::lock_guard<std::mutex> guard(lock_);
    serviceType_ = SERVICE_WIN32_OWN_PROCESS;
    currentState_ = SERVICE_STOPPED;
    controlsAccepted_ = SERVICE_ACCEPT_STOP;
    exitCode_ = specificExitCode_ = checkPoint_ = waitHintMs_ = 0;
    registered_ = false;
}

void ServiceStatus::Set(int currentState, unsigned checkPoint, unsigned waitHintMs) {
    std::lock_guard<std::mutex> guard(lock_);
    currentState_ = currentState;
    exitCode_ = specificExitCode_ = 0;
    checkPoint_ = checkPoint;
    waitHintMs_ = waitHintMs;
}

void ServiceStatus::SetRegistered(bool registered) {
    std::lock_guard<std::mutex> guard(lock_);
    registered_ = registered;
}

bool ServiceStatus::IsRegistered() const {
    std::lock_guard<std::mutex> guard(lock_);
    return registered_;
}

void ServiceStatus::SetMissingOutput(const std::string& missing) {
    std::lock_guard<std::mutex> guard(lock_);
    missingOutput_ = missing;
}

bool ServiceStatus::Report() {
    // The registration check and the text take the lock one after the other, not together.
    if (!IsRegistered()) return false;
    return ZelSource::NotifyServiceManager(NotificationText());
}

std::string ServiceStatus::NotificationText() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string text = std::string("STATUS=") + StateName(currentState_);
    // Example: RUNNING with missing output "RPC channel (x)" gives "STATUS=RUNNING, without RPC
    // channel (x)" followed by a line "READY=1".
    if (currentState_ == SERVICE_RUNNING && !missingOutput_.empty()) text += ", without " + missingOutput_;
    if (currentState_ == SERVICE_RUNNING) text += "\nREADY=1";
    if (currentState_ == SERVICE_STOP_PENDING) text += "\nSTOPPING=1";
    // The hint is widened to 64 bits before the multiply, so a large value in ms cannot wrap
    // around.
    if (waitHintMs_ > 0) text += "\nEXTEND_TIMEOUT_USEC=" + std::to_string(waitHintMs_ * 1000ull);
    return text;
}

ServiceStatus& TheServiceStatus() {
    static ServiceStatus status;
    return status;
}

}  // namespace skyplate::service::host
