/*
 * Holds the steps that session bodies share with the frame: opening a run, reading blocks and
 * non-volatile items, the watchdog, the driver device, arming the packet server, and the armed
 * loop that waits for scans. A body opens the run, which disarms the server for fast replies, does
 * its reads, arms, runs the loop and disarms again. The loop either handles scans on the session
 * thread or lends the scan step to the server's talk thread for the length of the loop. The
 * watchdog fields and the scan-silence fields are shared between the loop and the reader-side scan
 * handler.
 */
#include "SkyPlateService/engine/SessionCommon.h"

#include <optional>
#include <utility>

#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/engine/DeviceSession.h"
#include "SkyPlateService/engine/FrameHealthBoard.h"
#include "SkyPlateService/engine/SessionEnvironment.h"
#include "SkyPlateService/engine/TouchPipeline.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/clock.h"
#include "ZelSource/platform/hid.h"

namespace skyplate::service::engine {

using namespace protocol;

SessionCommon::SessionCommon(DeviceContext& context) : context_(context) {}

bool SessionCommon::StopRequested() const {
    // A context without a session thread is never asked to stop.
    return context_.sessionThread && context_.sessionThread->IsStopRequested();
}

void SessionCommon::OpenRun() {
    context_.running = 1;
    context_.rebootRequested = 0;
    // Disarming here means the reads that follow get fast replies without multi-access.
    Disarm();
}

void SessionCommon::Disarm() {
    Server().multiAccess = 0;
    ZEL_DEBUG(L"Disable multi-access");
    Server().fastReply = 1;
    ZEL_DEBUG(L"Enable fast reply");
}

void SessionCommon::Arm() {
    // The event is cleared first, so a signal left over from before arming does not end the loop
    // at once.
    ZelSource::ZelEvtReset(context_.configEvent);
    Server().multiAccess = 1;
    ZEL_DEBUG(L"Enable multi-access");
    Server().fastReply = 0;
    ZEL_DEBUG(L"Disable fast reply");
    Server().configEvent = context_.configEvent;
    ZEL_DEBUG(L"Binding cfg-event to current device");
}

bool SessionCommon::AcceptFirmwareVersion(int version) {
    // A rejected version asks for a reboot after the rejection delay and ends the session.
    if (version >= kMinimumFirmwareVersion) return true;
    ZEL_EXCEPTION(L"Only support version(s) which above 2.0,Please download the old version SkyPlateSetup ");
    context_.RequestReboot(kRebootFirmwareRejectedMs);
    return false;
}

std::optional<NvmItemRecord> SessionCommon::ReadNvm(uint32_t item) {
    // A pending stop reads as a failed answer, which callers treat as a missing item.
    if (StopRequested()) return std::nullopt;
    return ReadNvmItem(Server(), item);
}

bool SessionCommon::ForceSoftwareMode(const InfoBlock& info) {
    ZEL_DEBUG(L"Current SkyPlate mode : %s ", FrameModeName(info.mode));
    // A frame already in software mode is sent nothing.
    if (info.mode == kFrameModeSoftware) return true;
    ZEL_DEBUG(L"Currently non-software mode ");
    ZEL_DEBUG(L"Forcibly set to software mode ");
    const uint8_t mode = kFrameModeSoftware;
    if (!StopRequested() && AskFrameOneByte(Server(), PACKET_IDEN_SWITCH_MODE, &mode, 1)) return true;
    ZEL_EXCEPTION(L"Set mode failed");
    return false;
}

bool SessionCommon::ReadSettingsBlocks(SessionBlocks& blocks) {
    // The three blocks are read in order and the first failure stops; blocks read before it are
    // already written into `blocks`.
    std::optional<SoftwareModeBlock> modes = Ask<SoftwareModeBlock>(PACKET_IDEN_GET_SOFTWARE_MODE_INFO);
    if (!modes) {
        ZEL_EXCEPTION(L"Get response failed ");
        return false;
    }
    blocks.softwareMode = *modes;
    std::optional<CalibrationBlock> calibration = Ask<CalibrationBlock>(PACKET_IDEN_GET_CALIBRATION);
    if (!calibration) {
        ZEL_DEBUG(L"Failed! ");
        return false;
    }
    blocks.calibration = *calibration;
    std::optional<EffectsBlock> effects = Ask<EffectsBlock>(PACKET_IDEN_GET_EFFECTS);
    if (!effects) {
        ZEL_DEBUG(L"Get multitouch effects failed");
        return false;
    }
    blocks.effects = *effects;
    return true;
}

bool SessionCommon::ReadPenItem() {
    std::optional<NvmItemRecord> pen = ReadNvm(NVM_INDEX_PEN_CFG);
    if (!pen) {
        ZEL_EXCEPTION(L"Get response failed");
        return false;
    }
    // A bad tag is only logged; only a missing answer fails the read.
    if (!pen->HasValidTag()) ZEL_EXCEPTION(L"Invalid nvm item for index %u", unsigned{NVM_INDEX_PEN_CFG});
    return true;
}

bool SessionCommon::ReadOrientation(SessionBlocks& blocks) {
    std::optional<NvmItemRecord> answer = ReadNvm(NVM_INDEX_ORIENTATION);
    if (!answer) {
        ZEL_EXCEPTION(L"Get response failed");
        return false;
    }
    std::optional<OrientationItem> item = answer->DataAs<OrientationItem>();
    // An invalid or unreadable item falls back to orientation 0 and still returns true.
    if (item && item->IsValid()) {
        blocks.orientation = item->orientation;
    } else {
        blocks.orientation = 0;
        ZEL_EXCEPTION(L"Invalid nvm item for index %u", unsigned{NVM_INDEX_ORIENTATION});
    }
    return true;
}

void SessionCommon::StartWatchdog() {
    // It is cleared first so FeedWatchdogIfDue does nothing until the frame accepts the watchdog.
    // The feed time starts now, so the first feed comes one interval later.
    watchdogOn_ = false;
    lastFeed_ = SessionTick();
    watchdogOn_ = !StopRequested() && SendToFrame(Server(), PACKET_IDEN_WATCHDOG_ON);
    ZEL_DEBUG(L"Current solution %u:%u", 32767u, 32767u);
}

void SessionCommon::FeedWatchdog() {
    // The time is taken even when the send fails, so a failed feed is tried again only after
    // another full interval; only a sent feed is counted.
    lastFeed_ = SessionTick();
    if (SendToFrame(Server(), PACKET_IDEN_FEED_WATCHDOG))
        FrameHealthOf(context_.deviceIdText, context_.serverKey)->CountWatchdogFeed();
}

void SessionCommon::FeedWatchdogIfDue(unsigned intervalMs) {
    // A feed is due only when strictly more than the interval has passed: with 1000 ms and a last
    // feed at 5000, tick 6000 is not due and 6001 is.
    if (!watchdogOn_ || SessionTick() - lastFeed_ <= intervalMs) return;
    ZEL_DEBUG(L"Feed the watchdog");
    FeedWatchdog();
}

void SessionCommon::FindDriverPaths() {
    // The list is cleared first, so a failed search leaves it empty; the failure is only logged.
    driverPaths_.clear();
    if (!ZelSource::FindDevicePaths(ZelSource::kHidProductDriver, driverPaths_)) ZEL_EXCEPTION(L"No driver connected");
}

std::unique_ptr<ZelSource::ZelTouch> SessionCommon::CreateDriverDevice(const EffectsBlock& effects) {
    auto device = std::make_unique<ZelSource::ZelTouch>();
    // A driver that fails to initialize gives nullptr, and the mouse is not configured.
    if (!device->Initialize()) {
        ZEL_EXCEPTION(L"MT driver initialization failed");
        return nullptr;
    }
    device->ConfigureMouse(effects.rightClick, effects.doubleClickDelay, effects.rightClickDelay,
                           effects.rightClickRange);
    ZEL_DEBUG(L"Mouse Configuration - RClick:%d, RClick Delay:%d, RClick Range:%f, DClick Delay:%d", effects.rightClick,
              effects.rightClickDelay, static_cast<double>(effects.rightClickRange), effects.doubleClickDelay);
    return device;
}

void SessionCommon::LogSwitches(const SessionBlocks& blocks) {
    const SoftwareModeBlock& modes = blocks.softwareMode;
    ZEL_DEBUG(L"Smooth:%d  ", blocks.effects.smooth);
    ZEL_DEBUG(L"Mouse enabled : %d, TUIOTcpMode : %d, TUIOUdpMode : %d, Win7Mode : %d. ", modes.mouseEnabled,
              modes.tuioTcpMode, modes.tuioUdpMode, modes.win7Mode);
}

void SessionCommon::WakeFrame() {
    // The sleeping flag is cleared even when a pending stop keeps the wake request from being
    // sent.
    context_.sleeping = 0;
    ZEL_DEBUG(L"Try to wake the firmware up if it's sleeping");
    if (!StopRequested()) AskFrameOneByte(Server(), PACKET_IDEN_WAKE);
}

namespace {
// Lends the packet server's talk thread the scan step for a scope: every way out of the armed loop takes
// it back before the session's pipeline goes.
class LentScanStep {
public:
    // The server's talk thread calls the handler from construction on.
    LentScanStep(ZelSource::ZelHIDServer& server, ZelSource::ZelHIDServer::ScanHandler handler) : server_(server) {
        server_.SetScanHandler(std::move(handler));
    }
    // Removing the handler here is what keeps the talk thread from calling into the session after
    // the loop ends.
    ~LentScanStep() { server_.SetScanHandler(nullptr); }
    LentScanStep(const LentScanStep&) = delete;
    LentScanStep& operator=(const LentScanStep&) = delete;

private:
    ZelSource::ZelHIDServer& server_;
};
}  // namespace

SessionCommon::LoopEnd SessionCommon::RunArmedLoop(unsigned feedIntervalMs, const ScanStep& scanStep,
                                                   ScanThread scanThread) {
    ZelSource::ZelHIDServer& server = Server();
    const ZelSource::ZelEvtHandle packetEvent = server.PacketEvent();
    // Silence is timed from the start of the loop, not from some earlier scan.
    NoteScan();
    std::optional<LentScanStep> lent;
    if (scanThread == ScanThread::Reader)
        lent.emplace(server, [this, feedIntervalMs, &scanStep](std::unique_ptr<ZelSource::DevicePacket> packet) {
            OnReaderScan(feedIntervalMs, scanStep, std::move(packet));
        });
    while (context_.running && !StopRequested()) {
        // Silence is checked on every pass, including passes that end in a timeout.
        WatchScanSilence();
        const int signalled = ZelSource::ZelEvtWaitPair(context_.configEvent, packetEvent, 0, 8);
        // A result of 0 is taken as neither event being set, and only then is removal checked.
        if (signalled == 0) {
            if (server.IsPulledOut()) {
                ZEL_DEBUG(L"Device has pulled out");
                return LoopEnd::PulledOut;
            }
            continue;
        }
        // On the reader the watchdog is fed with the scans, by the talk thread alone.
        if (scanThread == ScanThread::Session) FeedWatchdogIfDue(feedIntervalMs);
        if (signalled == 1) {
            ZEL_DEBUG(L"Device Configuration Changed");
            return LoopEnd::ConfigurationChanged;
        }
        if (scanThread == ScanThread::Reader) {  // an answer or a stop: the scans never come this way
            // The packet event is cleared here so that the wait does not return again at once for
            // the same signal.
            ZelSource::ZelEvtReset(packetEvent);
            continue;
        }
        std::unique_ptr<ZelSource::DevicePacket> packet = server.PopPacket(true);
        if (!packet) {
            ZelSource::ZelEvtReset(packetEvent);
            // A packet queued between the look and the reset would otherwise wait for the next one.
            packet = server.PopPacket(true);
            if (!packet) continue;
        }
        // Only touch data counts as a scan; idle packets are logged and any other packet is
        // dropped.
        if (packet->identifier == PACKET_IDEN_TOUCH_DATA) {
            NoteScan();
            scanStep(std::move(packet));
        } else if (packet->identifier == PACKET_IDEN_IDLE) {
            ZEL_DEBUG(L"PACKET_IDEN_IDLE ");
        }
    }
    // The loop ends as Stopped when the run flag is cleared or a stop is requested.
    return LoopEnd::Stopped;
}

void SessionCommon::OnReaderScan(unsigned feedIntervalMs, const ScanStep& scanStep,
                                 std::unique_ptr<ZelSource::DevicePacket> packet) {
    // A scan arriving after the run ended or a stop was asked is dropped unhandled, with no
    // watchdog feed.
    if (!context_.running || StopRequested()) return;
    FeedWatchdogIfDue(feedIntervalMs);
    NoteScan();
    scanStep(std::move(packet));
}

void SessionCommon::NoteScan() {
    lastScan_ = ZelSource::ZelTickCount();
    // A scan ends the silence, so the next stretch of silence is logged again.
    silenceLogged_ = false;
}

void SessionCommon::WatchScanSilence() {
    // Silence shorter than kScanSilenceMs does nothing.
    if (ZelSource::ZelTickCount() - lastScan_ < kScanSilenceMs) return;
    // A sleeping frame is left alone, but the timer is still restarted below.
    if (!context_.sleeping) {
        if (!silenceLogged_) ZEL_INFO(L"No scan for %u ms, setting software mode again", kScanSilenceMs);
        silenceLogged_ = true;
        RecoverSoftwareMode();
    }
    lastScan_ = ZelSource::ZelTickCount();  // the next try after another stretch of silence
}

void SessionCommon::RecoverSoftwareMode() {
    // A frame that does not answer is tried again after the next stretch of silence.
    std::optional<InfoBlock> info = Ask<InfoBlock>(PACKET_IDEN_GET_INFO);
    // A frame that does not answer, or fails the switch, is not sent the wake request.
    if (!info || !ForceSoftwareMode(*info)) return;
    WakeFrame();  // a frame in software mode that was sent to sleep
}

// Publishing a count of zero lets every listener see all touches lifted.
void SessionCommon::ClearTouches() { PublishTouches(0, context_, nullptr); }

}  // namespace skyplate::service::engine
