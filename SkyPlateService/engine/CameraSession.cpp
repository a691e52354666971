// RunDeviceSession: the session body. Frames from firmware 2.6 on that name "camera" as their technology
// run the camera path here; every other frame is handed to MTMain.
#include <memory>
#include <optional>

#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/engine/CameraPipeline.h"
#include "SkyPlateService/engine/DeviceSession.h"
#include "SkyPlateService/engine/SessionCommon.h"
#include "SkyPlateService/engine/SessionEnvironment.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::engine {

namespace {

using namespace protocol;

class CameraSession {
public:
    explicit CameraSession(DeviceContext& context) : context_(context), common_(context) {}

    // Runs the camera path; false when the frame turned out to be one for MTMain.
    bool Run() {
        common_.OpenRun();
        const Outcome outcome = CheckFirmware();
        if (outcome == Outcome::Infrared) return false;
        if (outcome == Outcome::Camera && Configure()) {
            common_.Arm();
            const SessionCommon::LoopEnd end = common_.RunArmedLoop(
                kCameraFeedIntervalMs, [this](auto packet) { pipeline_->CameraScanStep(std::move(packet)); });
            if (end == SessionCommon::LoopEnd::ConfigurationChanged) {
                // The device loop starts the session afresh, so that every setting is read again.
                context_.RequestReboot(kRebootConfigurationChangedMs);
                ZelSource::ZelEvtReset(context_.configEvent);
            }
        }
        End();
        return true;
    }

private:
    enum class Outcome { Camera, Infrared, Ended };

    Outcome OldFashion() {
        ZEL_INFO(L"Old fashion mode");
        return Outcome::Infrared;
    }

    // The firmware's version and its minimum host version decide the path.
    Outcome CheckFirmware() {
        std::optional<ConfigBlock> config = common_.Ask<ConfigBlock>(PACKET_IDEN_GET_CONFIG);
        if (!config) {
            ZEL_EXCEPTION(L"Get response failed! ");
            return Outcome::Ended;
        }
        blocks_.config = *config;
        if (!common_.AcceptFirmwareVersion(config->firmwareVersion)) return Outcome::Ended;
        if (config->firmwareVersion < kCameraFirmwareVersion) return OldFashion();
        std::optional<SupportBlock> support = common_.Ask<SupportBlock>(PACKET_IDEN_GET_MIN_SUPPORT);
        if (!support) return OldFashion();
        blocks_.support = *support;
        const int minimum = support->minimumHostVersion;
        ZEL_DEBUG(L"The driver minSupport for current firmware was %d.%d", minimum / 10, minimum % 10);
        if (minimum > DriverVersion()) {
            ZEL_EXCEPTION(L"This firmware won't be able to running on currrent driver verion");
            context_.RequestReboot(kRebootFirmwareRejectedMs);
            return Outcome::Ended;
        }
        const std::vector<std::string> fields = support->DescriptionFields();
        if (fields.empty() || fields.front() != kCameraTechnology) return OldFashion();
        if (!BindCameraCore(fields.front(), core_)) {
            ZEL_EXCEPTION(L"Unable to initialize mapper");
            return Outcome::Ended;
        }
        ZEL_DEBUG(L"Current firmware %s with mini-version support %f", support->DescriptionText().c_str(),
                  minimum / 10.0);
        return Outcome::Camera;
    }

    // Reads the frame's blocks and items and prepares the camera screen; false when the session ends.
    bool Configure() {
        common_.FindDriverPaths();
        std::optional<InfoBlock> info = common_.Ask<InfoBlock>(PACKET_IDEN_GET_INFO);
        if (!info) {
            ZEL_EXCEPTION(L"Get response failed");
            return false;
        }
        blocks_.info = *info;
        if (!common_.ForceSoftwareMode(*info)) {
            context_.RequestReboot(kRebootFirmwareRejectedMs);
            return false;
        }
        if (!common_.ReadSettingsBlocks(blocks_)) return false;
        if (!common_.ReadPenItem() || !common_.ReadOrientation(blocks_)) return false;
        common_.StartWatchdog();
        driverDevice_ = common_.CreateDriverDevice(blocks_.effects);
        if (!driverDevice_) return false;
        driver_ = std::make_unique<DriverOutput>(driverDevice_.get(), common_.DriverPaths());
        pipeline_ = std::make_unique<CameraPipeline>(context_, core_, *driver_, ScanSettings::From(blocks_));
        if (!pipeline_->CreateScreen()) {
            ZEL_EXCEPTION(L"Unable to create screen");
            return false;
        }
        common_.LogSwitches(blocks_);
        common_.WakeFrame();
        return true;
    }

    void End() {
        common_.ClearTouches();
        pipeline_.reset();  // releases the camera screen
        driver_.reset();
        driverDevice_.reset();
        ZEL_DEBUG(L"MTMain Exit");
        common_.Disarm();
        context_.running = 0;  // last: the device loop reads the context from here on
    }

    DeviceContext& context_;
    SessionCommon common_;
    SessionBlocks blocks_;
    CameraCoreTable core_;
    std::unique_ptr<ZelSource::ZelTouch> driverDevice_;
    std::unique_ptr<DriverOutput> driver_;
    std::unique_ptr<CameraPipeline> pipeline_;
};

}  // namespace

void RunDeviceSession(DeviceContext& context) {
    ZEL_INFO(L"MTMain New Fashion Entry");
    if (!CameraSession(context).Run()) MTMain(context);
}

}  // namespace skyplate::service::engine
