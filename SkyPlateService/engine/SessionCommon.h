#pragma once
// The steps that the camera and the infrared sessions share: opening and arming the packet server, the
// firmware's mode, the NVM items, the watchdog, the driver device and the armed loop.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SkyPlateService/device/DevicePacket.h"
#include "SkyPlateService/engine/DeviceContext.h"
#include "SkyPlateService/engine/FrameRequests.h"
#include "SkyPlateService/engine/SessionBlocks.h"
#include "SkyPlateService/engine/ZelTouch.h"

namespace skyplate::service::engine {

class SessionCommon {
public:
    enum class LoopEnd { ConfigurationChanged, PulledOut, Stopped };
    using ScanStep = std::function<void(std::unique_ptr<ZelSource::DevicePacket>)>;

    explicit SessionCommon(DeviceContext& context);

    ZelSource::ZelHIDServer& Server() { return *context_.packetServer; }
    bool StopRequested() const;

    // running := 1, reboot requested := 0, then the packet server back to configuring (multi-access 0,
    // fast reply 1).
    void OpenRun();
    // Clears the configuration event and hands the frame to the RPC channel: multi-access 1, fast reply 0,
    // the context's configuration event bound to the packet server.
    void Arm();
    // multi-access 0, fast reply 1.
    void Disarm();

    // Firmware before 2.0 is refused with a reboot request of 10000 ms; false then.
    bool AcceptFirmwareVersion(int version);

    // A block, or none when the frame did not answer. Once the session thread is asked to stop, nothing
    // more is sent and every request counts as unanswered, so that a stop never waits for a silent frame.
    template <class Block>
    std::optional<Block> Ask(uint8_t identifier) {
        if (StopRequested()) return std::nullopt;
        return AskBlock<Block>(Server(), identifier);
    }
    std::optional<protocol::NvmItemRecord> ReadNvm(uint32_t item);

    // Logs the frame's mode and switches it to software mode when it is in another. False when the switch
    // was needed and got no answer ("Set mode failed" logged).
    bool ForceSoftwareMode(const protocol::InfoBlock& info);

    // The software mode, calibration and effects blocks; false (logged) at the first without an answer.
    bool ReadSettingsBlocks(SessionBlocks& blocks);
    // Item 2, of which only the tag is checked; false when it got no answer ("Get response failed").
    bool ReadPenItem();
    // Item 18: the orientation, 0 when the item is invalid; false when it got no answer.
    bool ReadOrientation(SessionBlocks& blocks);

    // Watchdog on, without waiting for an answer; feeding follows only when that send was written.
    void StartWatchdog();
    void FeedWatchdog();
    void FeedWatchdogIfDue(unsigned intervalMs);
    bool WatchdogOn() const { return watchdogOn_; }

    // The virtual driver device's paths; "No driver connected" when there is none.
    void FindDriverPaths();
    const std::vector<std::string>& DriverPaths() const { return driverPaths_; }
    // Creates and initialises the driver device and configures its mouse from the effects block; nullptr
    // ("MT driver initialization failed") on failure.
    std::unique_ptr<ZelSource::ZelTouch> CreateDriverDevice(const protocol::EffectsBlock& effects);

    void LogSwitches(const SessionBlocks& blocks);
    // Wakes a frame that may be sleeping; the answer does not matter.
    void WakeFrame();

    // The armed loop: waits for the configuration event and the packet event, feeds the watchdog, hands
    // every raw scan to the scan step, until running is cleared, the thread is asked to stop, the frame is
    // pulled out or the configuration changed.
    LoopEnd RunArmedLoop(unsigned feedIntervalMs, const ScanStep& scanStep);

    // The end of every run: the frame's touches leave the touch table.
    void ClearTouches();

private:
    DeviceContext& context_;
    bool watchdogOn_ = false;
    uint32_t lastFeed_ = 0;
    std::vector<std::string> driverPaths_;
};

}  // namespace skyplate::service::engine
