#pragma once
// One emulated frame on a HIDSOCK socket: its firmware answers the host, and in software mode it sends
// one touch packet per scan with the fingers that the control channel or a timeline put on it. It sends
// PACKET_IDEN_IDLE notices while no scans flow, watches its watchdog, restarts when told to (gone for
// the reboot delay, then plugged in again), and can be unplugged, replugged, muted, hung and given
// block faults.
//
// Threads: the HIDSOCK device's thread delivers the host's requests, a worker thread of the frame runs
// the scans, notices, watchdog and restarts; the control channel calls in from its own threads. One
// lock guards the frame's state, another keeps the blocks of one packet together on the wire.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/emulator/BlockFaults.h"
#include "tools/emulator/Fingers.h"
#include "tools/emulator/FrameFirmware.h"
#include "tools/emulator/FrameSettings.h"
#include "tools/emulator/ScanEncoder.h"
#include "tools/emulator/Scenario.h"
#include "tools/hidsock/HidSockDevice.h"

namespace skyplate::emulator {

struct HostRequest {
    uint32_t atMs = 0;            // since the frame started
    std::vector<uint8_t> report;  // the output report as received
};

struct FrameStatus {
    bool plugged = false;
    size_t connections = 0;
    uint8_t mode = 0;
    bool sleeping = false;
    bool watchdogOn = false;
    int feeds = 0;
    int missedFeeds = 0;
    long scans = 0;
    int restarts = 0;
    size_t fingers = 0;
    bool playing = false;
    bool muted = false;
    bool hung = false;
    std::string faults;
};

class FrameDevice {
public:
    FrameDevice(FrameSettings settings, std::string folder);
    ~FrameDevice();
    FrameDevice(const FrameDevice&) = delete;
    FrameDevice& operator=(const FrameDevice&) = delete;

    // Loads the state file, plugs the frame in and starts its worker. False with a reason.
    bool Start(std::string& error);
    void Stop();

    const std::string& Name() const { return name_; }
    std::string SocketPath() const { return folder_ + "/" + name_; }

    // Fingers: the function runs under the frame's lock with the finger set and the next scan's number.
    void EditFingers(const std::function<void(FingerSet& fingers, long nextScan)>& edit);
    double DefaultFingerDiameter();
    GestureFrame Gesture();

    void Unplug();
    bool Replug(std::string& error);
    // As after PACKET_IDEN_RESET: gone for the reboot delay, then back in its start mode.
    void Restart();
    void SetMuted(bool muted);  // requests are recorded but not answered
    void SetHung(bool hung);    // nothing at all is sent, the connection stays
    void ArmFault(FaultKind kind, int count, Traffic traffic);
    void ClearFaults();
    // A frame option at run time ("set key=value"); geometry changes reach the next scan.
    bool ApplySetting(const std::string& key, const std::string& value, std::string& error);
    // Switches the mode as the host's PACKET_IDEN_SWITCH_MODE would.
    void SetMode(uint8_t mode);

    std::vector<HostRequest> HostRequests();
    void ClearHostRequests();
    FrameStatus Status();

private:
    using Packet = std::pair<uint8_t, std::vector<uint8_t>>;
    void OnOutputReport(const std::vector<uint8_t>& report);
    void Work();
    // One pass of the worker under the lock: packets to send and how long to sleep.
    std::vector<Packet> Tick(std::chrono::steady_clock::time_point now, bool& scan,
                             std::chrono::steady_clock::time_point& wake);
    void Send(const std::vector<Packet>& packets, bool scan);
    bool PlugIn(std::string& error);  // with plugLock_ held
    void Reconfigure();               // with lock_ held
    void SaveState();                 // with lock_ held
    uint32_t ElapsedMs() const;

    const std::string folder_;
    const std::string name_;
    const std::chrono::steady_clock::time_point started_;

    std::mutex plugLock_;  // plug in and pull out, one at a time
    hidsock::Device device_;
    std::mutex sendLock_;  // the blocks of one packet go out together

    std::mutex lock_;  // everything below
    std::condition_variable wake_;
    FrameSettings settings_;
    FrameFirmware firmware_;
    ScanEncoder encoder_;
    FingerSet fingers_;
    BlockFaults faults_;
    std::vector<HostRequest> requests_;
    std::vector<uint8_t> payload_;
    bool plugged_ = false;
    bool restartDue_ = false;
    bool rebooting_ = false;
    std::chrono::steady_clock::time_point rebootEnd_{};
    std::chrono::steady_clock::time_point nextScan_{};
    std::chrono::steady_clock::time_point nextIdle_{};
    long scans_ = 0;
    int restarts_ = 0;
    bool muted_ = false;
    bool hung_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace skyplate::emulator
