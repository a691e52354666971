#pragma once
// What a session reads from its frame before it arms: the blocks and the non-volatile items, held for one
// run of the session.
#include "Protocol/CalibrationBlock.h"
#include "Protocol/ConfigBlock.h"
#include "Protocol/EffectsBlock.h"
#include "Protocol/InfoBlock.h"
#include "Protocol/NvmItems.h"
#include "Protocol/SoftwareModeBlock.h"
#include "Protocol/SupportBlock.h"

namespace skyplate::service::engine {

struct SessionBlocks {
    protocol::ConfigBlock config;
    protocol::InfoBlock info;
    protocol::SoftwareModeBlock softwareMode;
    protocol::CalibrationBlock calibration;  // infrared path; logged only
    protocol::EffectsBlock effects;
    protocol::SupportBlock support;                   // camera path
    int orientation = 0;                              // of item 18; 0 when missing or invalid
    protocol::FrameBoxItem frameBox;                  // item 21; zero when missing (infrared path)
    protocol::PointCalibrationItem pointCalibration;  // item 23; zero when missing (infrared path)
};

}  // namespace skyplate::service::engine
