#pragma once
// Shows the configuration program in calibration mode on the logged-on user's desktop, as that user: what
// the service does when the core library reports a long press in the frame's calibration corner.
#include <string>
#include <vector>

#include "ZelSource/platform/user_session.h"

namespace skyplate::service::host {

constexpr const char* kConfigurationProgram = "SkyPlateConfig";
constexpr const char* kCalibrateOption = "--calibrate";

// Starts "<service folder>/SkyPlateConfig --calibrate" in the user's session; false (logged) when nobody
// is logged on or the start failed. Runs on the session thread that saw the request and returns once the
// program has been started.
bool LaunchCalibration();
// The user's shell: a process of the active session on seat0 (logind's answer, the same that lets this
// user use the RPC channel) that knows a display. False when there is none or logind is absent.
bool GetShellToken(ZelSource::UserSessionProcess& token);
// Starts the program with its arguments as the shell's user, with the shell's session environment.
bool StartInUserSession(const std::string& application, const std::vector<std::string>& arguments);

}  // namespace skyplate::service::host
