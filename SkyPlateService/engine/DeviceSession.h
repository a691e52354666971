#pragma once
// The life of one attached frame between two restarts, run on the session thread of its DeviceContext.
//
// The session checks the firmware, forces the frame into software mode, reads its blocks and non-volatile
// items, prepares the touch computation and then waits for raw scans and configuration changes, feeding the
// frame's watchdog. It ends when the frame is pulled out, when a check fails, when the configuration program
// announces a change (camera path) or when the service stops; it may leave a reboot request in the context.
// On the infrared path a configuration change restarts the session body within the same thread.
//
// While configuring, fast reply is 1 and multi-access 0 (raw scans are dropped, the RPC channel cannot
// reach the frame); while armed it is the other way round; after the end both are back to 1 and 0.
#include "SkyPlateService/engine/DeviceContext.h"

namespace skyplate::service::engine {

// Minimum firmware version, and the version from which a frame may be a camera frame.
constexpr int kMinimumFirmwareVersion = 20;
constexpr int kCameraFirmwareVersion = 26;
// Reboot delays the session asks the device loop for.
constexpr unsigned kRebootFirmwareRejectedMs = 10000;
constexpr unsigned kRebootUnconfiguredMs = 5000;
constexpr unsigned kRebootConfigurationChangedMs = 100;
// Watchdog feed intervals.
constexpr unsigned kInfraredFeedIntervalMs = 500;
constexpr unsigned kCameraFeedIntervalMs = 5000;

// The body of the session thread: the camera path, or the infrared path (MTMain) for older firmware and
// frames that do not name "camera" as their technology.
void RunDeviceSession(DeviceContext& context);

// The infrared path.
void MTMain(DeviceContext& context);

}  // namespace skyplate::service::engine
