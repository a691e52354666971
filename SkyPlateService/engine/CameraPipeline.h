#pragma once
// The camera path's touch computation for one session: the camera core's screen and the per-packet work,
// including the idle rule that sends an untouched frame to sleep and wakes it at the next touch.
#include <memory>
#include <vector>

#include "SkyPlateService/device/DevicePacket.h"
#include "SkyPlateService/engine/CameraCore.h"
#include "SkyPlateService/engine/TouchPipeline.h"

namespace skyplate::service::engine {

class CameraPipeline {
public:
    static constexpr int kMaxTouches = 7;
    static constexpr int kPacketBytes = 64;    // what the camera core is always given
    static constexpr int kOutputRecords = 64;  // room beyond the 7 records the core is asked for
    static constexpr unsigned kIdleBeforeSleepS = 600;

    CameraPipeline(DeviceContext& context, const CameraCoreTable& core, DriverOutput& driver,
                   const ScanSettings& settings);
    ~CameraPipeline();  // releases the screen

    // Creates the camera screen from the fixed configuration text; false when the core gives none.
    bool CreateScreen();

    // One touch packet: the camera core's touches, the idle rule, limits, driver reports, publishing.
    void CameraScanStep(std::unique_ptr<ZelSource::DevicePacket> packet);

    // The idle rule for a scan with touchCount touches.
    void ApplyIdleRule(int touchCount);

private:
    DeviceContext& context_;
    const CameraCoreTable& core_;
    DriverOutput& driver_;
    ScanSettings settings_;
    void* screen_ = nullptr;
    std::vector<uint8_t> output_;
};

}  // namespace skyplate::service::engine
