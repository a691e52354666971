#pragma once
// What a session reads from its frame before it arms: the blocks and the non-volatile items, held for one
// run of the session.
#include "SkyPlateService/device/protocol/CalibrationBlock.h"
#include "SkyPlateService/device/protocol/ConfigBlock.h"
#include "SkyPlateService/device/protocol/EffectsBlock.h"
#include "SkyPlateService/device/protocol/InfoBlock.h"
#include "SkyPlateService/device/protocol/NvmItems.h"
#include "SkyPlateService/device/protocol/SoftwareModeBlock.h"
#include "SkyPlateService/device/protocol/SupportBlock.h"

namespace skyplate::service {

struct SessionBlocks {
    protocol::ConfigBlock config;
    protocol::InfoBlock info;
    protocol::SoftwareModeBlock softwareMode;
    protocol::CalibrationBlock calibration;  // infrared path; logged only
    protocol::EffectsBlock effects;
    protocol::SupportBlock support;          // camera path
    int orientation = 0;                     // of item 18; 0 when missing or invalid
    protocol::FrameBoxItem frameBox;         // item 21; zero when missing (infrared path)
    protocol::PointCalibrationItem pointCalibration;  // item 23; zero when missing (infrared path)
};

}  // namespace skyplate::service
