#pragma once
// The touch output thread's loop, in either of its two modes.
//
// On the tick (the default): one dispatch of the touch table every period, on the DispatchTimer's rhythm,
// whatever the frames do.
//
// On scan ("Configuration:PublishOnScan" 1): a dispatch as soon as a frame has published the touches of
// a scan, one for all the publishes that came while the last dispatch ran, so at most one per scan of each
// frame; the touches of a scan no longer wait for the next tick. Two periods without any publish still
// end with a dispatch, so that silent frames are withdrawn and clients keep hearing from the service when
// no frame scans.
#include <chrono>
#include <functional>

#include "SkyPlateService/engine/TouchTable.h"
#include "SkyPlateService/output/TouchOutput.h"

namespace skyplate::service::output {

using engine::TouchTable;

// Runs until stopRequested() is true, which is looked at before every dispatch (so at least every two
// periods).
// A dispatch that throws is logged ("Touch output dispatch failed: ...") once per run of failures.
void RunDispatchLoop(TouchOutput& output, TouchTable& table, std::chrono::milliseconds period,
                     const std::function<bool()>& stopRequested);

}  // namespace skyplate::service::output
