#pragma once
// What the sessions take from the service as a whole. The service sets both at start-up, before the first
// session starts; sessions only read them.
#include <cstdint>
#include <functional>

namespace skyplate::service::engine {

// The driver version number, major * 10 + minor of "Configuration:Version" (20 until set). A camera
// firmware that needs a newer host is refused.
void SetDriverVersion(int version);
int DriverVersion();

// What a long press in the frame's calibration corner starts: the configuration program with
// "--calibrate" in the user's session. None: the press is only logged.
void SetCalibrationLauncher(std::function<void()> launcher);
void RunCalibrationLauncher();

// The millisecond tick count of the sessions' timers (watchdog, idle time); the system tick count unless a
// test replaces it.
using SessionTickSource = uint32_t (*)();
void SetSessionClock(SessionTickSource clock);  // nullptr: the system tick count
uint32_t SessionTick();

}  // namespace skyplate::service::engine
