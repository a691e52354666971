#pragma once
// The steps that the camera and the infrared sessions share: opening and arming the packet server, the
// firmware's mode, the NVM items, the watchdog, the driver device and the armed loop.
#include <atomic>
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

// An armed frame that has sent no scan for this long is put back into software mode: a frame in software
// mode scans without pause, so silence means that something (a client's mode switch or sleep request, a
// reboot of its firmware) took it out. Tried again after every further stretch as long.
constexpr unsigned kScanSilenceMs = 2000;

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

    // Where the armed loop runs the scan step. On the session thread: the packet server queues each raw
    // scan and wakes the session for it (the camera path, whose scan step asks the frame for answers).
    // On the reader: the packet server's talk thread runs the scan step as soon as it has read the scan,
    // and the session thread wakes only for its timed work (the infrared path: one wake-up per scan, not
    // two threads handing over).
    enum class ScanThread { Session, Reader };

    // The armed loop: waits for the configuration event and the packet event, feeds the watchdog, hands
    // every raw scan to the scan step, until running is cleared, the thread is asked to stop, the frame is
    // pulled out or the configuration changed. The watchdog is fed when a scan (on the session thread also
    // an answer) comes after its interval. With ScanThread::Reader the scan step must not wait for an
    // answer of the frame.
    LoopEnd RunArmedLoop(unsigned feedIntervalMs, const ScanStep& scanStep,
                         ScanThread scanThread = ScanThread::Session);

    // The end of every run: the frame's touches leave the touch table.
    void ClearTouches();

private:
    // One raw scan on the talk thread: the silence watch and the watchdog hear of it, as the session's own
    // loop would after a wake-up, then the scan step runs. A session that is ending takes no more scans.
    void OnReaderScan(unsigned feedIntervalMs, const ScanStep& scanStep,
                      std::unique_ptr<ZelSource::DevicePacket> packet);

    // The scan-silence watch of the armed loop: a scan restarts it; once kScanSilenceMs have passed
    // without one (and the session has not sent the frame to sleep itself), the frame is put back into
    // software mode as the session's start does, with one log line per stretch of silence.
    void NoteScan();
    void WatchScanSilence();
    void RecoverSoftwareMode();

    DeviceContext& context_;
    bool watchdogOn_ = false;
    uint32_t lastFeed_ = 0;
    // Written by whichever thread runs the scan step, read by the session thread's silence watch.
    std::atomic<uint32_t> lastScan_{0};       // real time, not the session clock: silence is what the frame does
    std::atomic<bool> silenceLogged_{false};  // this stretch of silence has had its log line
    std::vector<std::string> driverPaths_;
};

}  // namespace skyplate::service::engine
