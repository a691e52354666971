#pragma once
// The service's stop event: set once by the stop control, waited on by the device loop, and by every pause
// the service thread takes, so that a stop cuts any of them short. Once set it stays set until the next
// start resets it: the framework's manual-reset event.
#include "ZelSource/ManualResetEvent.h"

namespace skyplate::service::host {

using StopEvent = ZelSource::ManualResetEvent;

}  // namespace skyplate::service::host
