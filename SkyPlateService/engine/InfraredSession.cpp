// MTMain: the infrared path. Raw scans are decoded and tracked by the core library; a configuration change
// reads the frame again within the same thread.
#include <memory>
#include <optional>

#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/engine/DeviceSession.h"
#include "SkyPlateService/engine/FrameHealthBoard.h"
#include "SkyPlateService/engine/InfraredPipeline.h"
#include "SkyPlateService/engine/SessionCommon.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::engine {

namespace {

using namespace protocol;

class InfraredSession {
public:
    explicit InfraredSession(DeviceContext& context) : context_(context), common_(context) {}

    // One run of the session body; true when the body is to run again (the configuration changed).
    bool RunBody() {
        ZEL_INFO(L"MTMain Entry");
        context_.running = 1;
        context_.rebootRequested = 0;
        common_.FindDriverPaths();
        common_.OpenRun();
        bool restart = false, resetOnExit = false;
        if (Configure()) {
            common_.Arm();
            // The infrared scan step asks the frame nothing, so the talk thread runs it as it reads each scan.
            switch (common_.RunArmedLoop(
                kInfraredFeedIntervalMs, [this](auto packet) { pipeline_->InfraredScanStep(std::move(packet)); },
                SessionCommon::ScanThread::Reader)) {
                case SessionCommon::LoopEnd::ConfigurationChanged:
                    ZelSource::ZelEvtReset(context_.configEvent);
                    restart = true;
                    break;
                case SessionCommon::LoopEnd::Stopped:
                    resetOnExit = true;
                    break;
                case SessionCommon::LoopEnd::PulledOut:
                    FrameHealthOf(context_.deviceIdText, context_.serverKey)->CountFrameGone();
                    break;
            }
        }
        End(restart, resetOnExit);
        return restart;
    }

private:
    // Reads the frame's blocks and items and sets the core library up; false when the session ends.
    bool Configure() {
        std::optional<ConfigBlock> config = common_.Ask<ConfigBlock>(PACKET_IDEN_GET_CONFIG);
        if (!config) {
            ZEL_EXCEPTION(L"Get response failed! ");
            return false;
        }
        blocks_.config = *config;
        if (!config->IsConfigured()) {
            ZEL_EXCEPTION(L"Device unconfigured!");
            context_.RequestReboot(kRebootUnconfiguredMs);
            return false;
        }
        if (!common_.AcceptFirmwareVersion(config->firmwareVersion)) return false;
        std::optional<InfoBlock> info = common_.Ask<InfoBlock>(PACKET_IDEN_GET_INFO);
        if (!info) {
            ZEL_EXCEPTION(L"Get response failed");
            return false;
        }
        blocks_.info = *info;
        common_.ForceSoftwareMode(*info);  // a frame that did not switch is served all the same
        // Mouse mode was forced here on Windows XP and Server 2003, which this system never runs on.
        if (!common_.ReadSettingsBlocks(blocks_)) return false;
        if (!common_.ReadPenItem()) return false;
        ReadFrameBox();
        ReadPointCalibration();
        if (!common_.ReadOrientation(blocks_)) return false;
        ZEL_INFO(L"Orientation %d", blocks_.orientation);
        common_.StartWatchdog();
        driverDevice_ = common_.CreateDriverDevice(blocks_.effects);
        if (!driverDevice_) return false;
        driver_ = std::make_unique<DriverOutput>(driverDevice_.get(), common_.DriverPaths());
        pipeline_ = std::make_unique<InfraredPipeline>(context_, CoreLibrary(), *driver_);
        if (!pipeline_->SetUpInfrared(blocks_)) {
            // A frame the core library cannot serve is tried again later, as an unconfigured one.
            context_.RequestReboot(kRebootUnconfiguredMs);
            return false;
        }
        common_.LogSwitches(blocks_);
        common_.WakeFrame();
        return true;
    }

    // Items 21 and 23 may be missing: their records then stay zero and the session goes on.
    void ReadFrameBox() {
        std::optional<NvmItemRecord> answer = common_.ReadNvm(NVM_INDEX_FRAME_BOX_MODLE);
        if (!answer)
            ZEL_EXCEPTION(L"failure to get response for NVM_INDEX_FRAME_BOX_MODLE");
        else if (auto item = answer->DataAs<FrameBoxItem>())
            blocks_.frameBox = *item;
        else
            ZEL_EXCEPTION(L"Invalid nvm item for NVM_INDEX_FRAME_BOX_MODLE");
    }

    void ReadPointCalibration() {
        std::optional<NvmItemRecord> answer = common_.ReadNvm(NVM_INDEX_CALIBRATION);
        if (!answer)
            ZEL_EXCEPTION(L"failure to get response for NVM_INDEX_CALIBRATION");
        else if (auto item = answer->DataAs<PointCalibrationItem>())
            blocks_.pointCalibration = *item;
        else
            ZEL_EXCEPTION(L"Invalid nvm item for NVM_INDEX_CALIBRATION");
    }

    void End(bool restart, bool resetOnExit) {
        common_.ClearTouches();
        pipeline_.reset();
        driver_.reset();
        driverDevice_.reset();
        ZEL_DEBUG(L"MTMain Exit");
        common_.Disarm();
        if (restart) {
            // The frame's watchdog keeps running while the session reads the frame again.
            if (common_.WatchdogOn()) common_.FeedWatchdog();
            return;
        }
        if (resetOnExit) {
            SendToFrame(common_.Server(), PACKET_IDEN_RESET);
            ZEL_INFO(L"Reset device! ");
        }
        context_.running = 0;  // last: the device loop reads the context from here on
    }

    DeviceContext& context_;
    SessionCommon common_;
    SessionBlocks blocks_;
    std::unique_ptr<ZelSource::ZelTouch> driverDevice_;
    std::unique_ptr<DriverOutput> driver_;
    std::unique_ptr<InfraredPipeline> pipeline_;
};

}  // namespace

void MTMain(DeviceContext& context) {
    // Each run starts from clean blocks, records and touch context.
    while (InfraredSession(context).RunBody()) {
    }
}

}  // namespace skyplate::service::engine
