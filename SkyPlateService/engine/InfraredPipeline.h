#pragma once
// The infrared path's touch computation for one session body: the frame's ScreenContext of the core library
// and its point calibration, and the per-scan work that turns a raw scan into delivered touches.
#include <memory>
#include <optional>

#include "SkyPlateService/device/DevicePacket.h"
#include "SkyPlateService/engine/CoreLibrary.h"
#include "SkyPlateService/engine/FrameHealth.h"
#include "SkyPlateService/engine/GridWarp.h"
#include "SkyPlateService/engine/TouchPipeline.h"
#include "Tessellor/codec/BlockScreenSetup.h"

namespace skyplate::service::engine {

class InfraredPipeline {
public:
    static constexpr int kMaxTouches = 32;

    InfraredPipeline(DeviceContext& context, const CoreLibraryTable& core, DriverOutput& driver);
    ~InfraredPipeline();
    InfraredPipeline(const InfraredPipeline&) = delete;
    InfraredPipeline& operator=(const InfraredPipeline&) = delete;

    // Sets the core library up for the frame from its blocks and items and prepares the point calibration.
    // False (logged) when the core library is not bound: no scan can then be computed.
    bool SetUpInfrared(const SessionBlocks& blocks);

    // One raw scan: decode and track, limit, calibrate, send driver reports, rotate, publish.
    void InfraredScanStep(std::unique_ptr<ZelSource::DevicePacket> packet);

    bool IsCalibrated() const { return warp_.has_value(); }
    ScreenContext& Screen() { return *screen_; }

private:
    void ApplyTrackingProfile();
    int CollectTouches();
    int CalibrateTouches(int count);

    DeviceContext& context_;
    const CoreLibraryTable& core_;
    DriverOutput& driver_;
    tessellor::codec::ContextArea screen_;  // allocated once, zero-filled
    std::optional<GridWarp> warp_;
    ScanSettings settings_;
    std::shared_ptr<FrameHealth> health_;  // the frame's health figures, armed with each set-up
};

}  // namespace skyplate::service::engine
