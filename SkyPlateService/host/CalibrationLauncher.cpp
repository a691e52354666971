/*
 * Builds the path of the configuration program in this program's folder and starts it with the
 * calibrate option in the logged-on user's session. It borrows the identity of a process found in
 * that session, and any failed step makes the chain return false.
 */
#include "SkyPlateService/host/CalibrationLauncher.h"

#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/program.h"

namespace skyplate::service::host {

bool LaunchCalibration() {
    const std::string folder = ZelSource::ProgramFolder();
    // An empty folder leaves the application path empty, which StartInUserSession rejects before
    // any session lookup.
    const std::string application = folder.empty() ? std::string() : folder + "/" + kConfigurationProgram;
    // Shown as a command line for the log; the program gets its words as they are, with no shell between.
    const std::string commandLine = "\"" + application + "\" " + kCalibrateOption;
    ZEL_INFO(L"cmd: %s", application.c_str());
    ZEL_INFO(L"cmdline: %s", commandLine.c_str());
    return StartInUserSession(application, {kCalibrateOption});
}

bool GetShellToken(ZelSource::UserSessionProcess& token) {
    std::optional<ZelSource::UserSessionProcess> shell = ZelSource::FindUserSessionProcess();
    if (!shell) return false;
    // The token is written only when a session process was found; on false it keeps whatever it
    // held.
    token = *shell;
    return true;
}

bool StartInUserSession(const std::string& application, const std::vector<std::string>& arguments) {
    ZelSource::UserSessionProcess token;
    if (application.empty() || !GetShellToken(token)) return false;
    const bool started = ZelSource::StartProgramInUserSession(token, application, arguments);
    // The path is logged whether or not the start succeeded.
    ZEL_INFO(L"path: %s", application.c_str());
    if (!started) {
        ZEL_EXCEPTION_ERR(L"CreateProcessAsUser error");
        return false;
    }
    return true;
}

}  // namespace skyplate::service::host
