#pragma once
// What the running service does between start-pending and stopped, on the service thread: ServiceStartup
// builds the process-wide objects, DeviceLoop serves the frames until the stop event is set, and MTReset
// tears everything down.
#include "SkyPlateService/host/StopEvent.h"

namespace skyplate::service::host {

// Pause after a failed RPC server start before the start-up gives up (the manager then restarts us).
constexpr unsigned kRpcRetryPauseMs = 3000;
// The bus is looked at this often, and a stop is seen within this time.
constexpr unsigned kDevicePollMs = 500;
// The touch output thread's period: one dispatch every 10 ms, on absolute deadlines.
constexpr unsigned kTouchOutputPeriodMs = 10;

// The configuration store on Data/Configuration.xml (created with its root element when missing), the
// driver version, the crash filter, the stop event, the touch outputs, the framework event and the RPC
// server. False (logged) when any of them failed; what was made is left for MTReset.
bool ServiceStartup();
// Starts the touch output thread, binds the core library (without it the loop ends at once: "Tessellor dll
// not found") and polls the bus every 500 ms until the stop event is set.
void DeviceLoop();
// Releases the device contexts, the outputs, the RPC server, the framework event and the configuration
// store (which writes its file back). Safe after a failed start-up.
void MTReset();

// The stop event that the stop control sets.
StopEvent& ServiceStopEvent();

}  // namespace skyplate::service::host
