#include "SkyPlateService/host/ServiceHost.h"

#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "SkyPlateService/engine/CoreLibrary.h"
#include "SkyPlateService/engine/SessionEnvironment.h"
#include "SkyPlateService/engine/TouchTable.h"
#include "SkyPlateService/engine/TrackingProfileSetting.h"
#include "SkyPlateService/host/CalibrationLauncher.h"
#include "SkyPlateService/host/CrashFilter.h"
#include "SkyPlateService/host/DeviceManager.h"
#include "SkyPlateService/host/ServiceStatus.h"
#include "SkyPlateService/host/ServiceWatchdog.h"
#include "SkyPlateService/metrics/MetricsEndpoint.h"
#include "SkyPlateService/metrics/ServiceCounters.h"
#include "SkyPlateService/output/DispatchLoop.h"
#include "SkyPlateService/output/TouchOutput.h"
#include "SkyPlateService/rpc/RpcAccess.h"
#include "SkyPlateService/rpc/RpcHandler.h"
#include "SkyPlateService/rpc/RpcServer.h"
#include "ZelSource/ZelEvt.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelPath.h"
#include "ZelSource/ZelThread.h"
#include "ZelSource/config/ZelConfigOnXML.h"
#include "ZelSource/config/ZelDriverVersion.h"
#include "ZelSource/platform/allocator.h"
#include "ZelSource/platform/clock.h"
#include "ZelSource/platform/hid.h"

namespace skyplate::service::host {

using output::kPublishOnScanKey;
using output::kSilentFrameKey;
using output::kTouchStreamAddressKey;
using output::kTuioProfileKey;
using output::OutputEndpoints;
using output::PublishOnScanFromSetting;
using output::RunDispatchLoop;
using output::SilentFrameMsFromSetting;
using output::TouchOutput;
using output::TouchStreamAddressFromSetting;
using output::TuioProfileFromSetting;

using engine::BindCoreLibrary;
using engine::kTrackingBetaKey;
using engine::kTrackingDerivativeCutoffKey;
using engine::kTrackingMinCutoffKey;
using engine::kTrackingProfileKey;
using engine::ServiceTouchTable;
using engine::SetCalibrationLauncher;
using engine::SetConfiguredTrackingProfile;
using engine::SetDriverVersion;
using engine::TouchTable;
using engine::TrackingProfileFromValues;
using engine::TrackingProfileValues;

namespace {

// Every 10 s of the device loop, the memory freed meanwhile goes back to the system.
constexpr unsigned kPollsPerMemoryReturn = 10000 / kDevicePollMs;
const char* const kConfigurationFile = "Configuration.xml";
const char* const kConfigurationRoot = "Configuration";

// The process-wide objects; only the service thread creates and releases them.
struct ServiceObjects {
    std::unique_ptr<ZelSource::ZelConfigOnXML> config;
    std::unique_ptr<TouchOutput> output;
    ZelSource::ZelEvtHandle frameworkEvent = nullptr;
    std::unique_ptr<DeviceManager> devices;
};

ServiceObjects& Objects() {
    static ServiceObjects objects;
    return objects;
}

// A configuration file that the service had to create holds nothing; the builder sets values only in a
// document that has its root element, so the first start writes one.
void EnsureConfigurationRoot(ZelSource::ZelConfigOnXML& config) {
    config.EnsureElement(kConfigurationRoot);
    if (config.HasUnsavedValues()) config.Save();
}

std::string ConfigText(ZelSource::ZelConfigOnXML& config, const char* key) {
    ZelSource::ZelText value = config.GetString(key, ZelSource::ZelText(L""), 0);
    return ZelSource::ZelWideToUtf8(value.text);
}

// The tracking profile of every frame; a key that does not parse is logged and its default used.
void ReadTrackingProfile(ZelSource::ZelConfigOnXML& config) {
    TrackingProfileValues values;
    values.profile = ZelSource::ZelWideToUtf8(config.GetString(kTrackingProfileKey, ZelSource::ZelText(L""), 0).text);
    values.minCutoffHz = config.GetFloat(kTrackingMinCutoffKey, values.minCutoffHz, 0);
    values.beta = config.GetFloat(kTrackingBetaKey, values.beta, 0);
    values.derivativeCutoffHz = config.GetFloat(kTrackingDerivativeCutoffKey, values.derivativeCutoffHz, 0);
    std::string problems;
    const TrackingProfile profile = TrackingProfileFromValues(values, problems);
    if (!problems.empty()) ZEL_EXCEPTION(L"%s", problems.substr(0, problems.size() - 2).c_str());
    if (profile.profile == TESSELLOR_PROFILE_RESPONSIVE)
        ZEL_INFO(L"Tracking profile responsive: min cut-off %f Hz, beta %f, derivative cut-off %f Hz",
                 double(profile.minCutoffHz), double(profile.beta), double(profile.derivativeCutoffHz));
    SetConfiguredTrackingProfile(profile);
}

bool SetUpTouchOutput(ServiceObjects& objects) {
    objects.output = std::make_unique<TouchOutput>();
    OutputEndpoints endpoints;
    endpoints.tcpListenAddress = TouchStreamAddressFromSetting(ConfigText(*objects.config, kTouchStreamAddressKey));
    endpoints.tuioProfile = TuioProfileFromSetting(ConfigText(*objects.config, kTuioProfileKey));
    endpoints.silentFrameMs = SilentFrameMsFromSetting(ConfigText(*objects.config, kSilentFrameKey));
    endpoints.publishOnScan = PublishOnScanFromSetting(ConfigText(*objects.config, kPublishOnScanKey));
    try {
        objects.output->SetUp(endpoints);
    } catch (const std::exception& error) {
        ZEL_EXCEPTION(L"Touch output set-up failed: %s", error.what());
        return false;
    }
    // The service runs on without the stream (TUIO and the frames' driver device still work), and says so.
    if (!objects.output->started)
        TheServiceStatus().SetMissingOutput("XML touch stream (" + objects.output->Server().StartFailure() + ")");
    return true;
}

// The Prometheus endpoint, when the configuration switches it on; the service runs on without it.
void StartMetrics(ServiceObjects& objects) {
    TouchOutput* output = objects.output.get();
    metrics::SetXmlClientCounter([output] { return output->Server().ClientCount(); });
    metrics::StartMetricsEndpoint(metrics::MetricsSettingsFrom(ConfigText(*objects.config, metrics::kMetricsPortKey),
                                                               ConfigText(*objects.config, metrics::kMetricsAddressKey)));
}

void ClearTouchTable() {
    for (int slot = 0; slot < TouchTable::kSlots; ++slot) ServiceTouchTable().Publish(slot, 0, nullptr);
}

// The touch output thread: dispatches of the touch table every 10 ms, or on every scan, until it is asked
// to stop.
void TouchOutputLoop(void* userData, ZelSource::ZelThread* thread) {
    auto* output = static_cast<TouchOutput*>(userData);
    RunDispatchLoop(*output, ServiceTouchTable(), std::chrono::milliseconds(kTouchOutputPeriodMs), [thread] {
        BeatWatchdog(WatchedLoop::TouchOutput);
        return thread->IsStopRequested();
    });
}

void FinalOutputDispatch(TouchOutput& output) {
    try {
        output.FinalDispatch(ServiceTouchTable());
    } catch (const std::exception& error) {
        ZEL_EXCEPTION(L"Touch output dispatch failed: %s", error.what());
    }
}

void PollDevices(DeviceManager& devices) {
    std::vector<std::string> paths;
    ZelSource::FindDevicePaths(ZelSource::kHidProductFrame, paths);
    if (paths.empty()) ZEL_DEBUG(L"No device available");
    devices.Poll(paths);
}
}  // namespace

StopEvent& ServiceStopEvent() {
    static StopEvent stop;
    return stop;
}

bool ServiceStartup() {
    ServiceObjects& objects = Objects();
    TheServiceStatus().SetMissingOutput("");
    objects.config = std::make_unique<ZelSource::ZelConfigOnXML>(ZelSource::ZelResolvePath(kConfigurationFile, false));
    EnsureConfigurationRoot(*objects.config);
    SetDriverVersion(ZelSource::ReadDriverVersion(*objects.config));
    ReadTrackingProfile(*objects.config);
    InstallCrashFilter();
    objects.devices = std::make_unique<DeviceManager>(ServiceStopEvent());
    ServiceStopEvent().Reset();
    if (!SetUpTouchOutput(objects)) return false;
    ClearTouchTable();
    objects.frameworkEvent = ZelSource::ZelEvtCreate();
    if (!objects.frameworkEvent) {
        ZEL_EXCEPTION(L"ZelEvtCreate failed");
        return false;
    }
    DeviceManager* devices = objects.devices.get();
    rpc::SetRpcDeviceListProvider([devices] { return devices->IdentifierTexts(); });
    SetCalibrationLauncher([] { LaunchCalibration(); });
    rpc::SetRpcAccessGroup(ConfigText(*objects.config, rpc::kRpcGroupKey));
    ZEL_DEBUG(L"Binding RPC server");
    if (!rpc::StartRpcServer()) {
        TheServiceStatus().SetMissingOutput("RPC channel (" + rpc::RpcServerStartFailure() + ")");
        ZEL_EXCEPTION_ERR(L"RPC server initialization failed and take a rest for retry");
        ServiceStopEvent().WaitFor(kRpcRetryPauseMs);
        return false;
    }
    StartMetrics(objects);
    ZEL_DEBUG(L"Initialization finished");
    return true;
}

void DeviceLoop() {
    ServiceObjects& objects = Objects();
    ZelSource::ZelThread touchOutputThread;
    touchOutputThread.userData = objects.output.get();
    touchOutputThread.routine = TouchOutputLoop;
    ServiceWatchdog().Arm(ZelSource::ZelTickCount());
    touchOutputThread.Start();
    if (BindCoreLibrary()) {
        for (unsigned poll = 1; !ServiceStopEvent().WaitFor(kDevicePollMs); ++poll) {
            BeatWatchdog(WatchedLoop::Device);
            PollDevices(*objects.devices);
            // What bursts of work freed goes back to the system, so resident memory follows the load.
            if (poll % kPollsPerMemoryReturn == 0) ZelSource::ReturnFreeMemory();
        }
    } else {
        ZEL_EXCEPTION(L"Tessellor dll not found");
    }
    ServiceWatchdog().Disarm();  // from here on the stop timeout watches the shutdown
    touchOutputThread.Stop();
}

void MTReset() {
    ZEL_DEBUG(L"MTReset was called");
    ServiceObjects& objects = Objects();
    if (objects.devices) objects.devices->DestroyAll();
    // The output thread has ended and the sessions are gone: one last dispatch with no touches, so that
    // no TUIO or stream client keeps a touch pressed after the service.
    if (objects.output) FinalOutputDispatch(*objects.output);
    metrics::StopMetricsEndpoint();     // it reads the frames' figures and the output's clients
    metrics::SetXmlClientCounter({});
    rpc::SetRpcDeviceListProvider({});  // it reads the device list, which goes next
    SetCalibrationLauncher({});
    objects.devices.reset();
    objects.output.reset();  // stops the XML stream server
    rpc::StopRpcServer();
    ZelSource::ZelEvtDestroy(objects.frameworkEvent);
    objects.frameworkEvent = nullptr;
    objects.config.reset();  // writes only what the service set, into the file as it is now (nothing today)
}

}  // namespace skyplate::service::host
