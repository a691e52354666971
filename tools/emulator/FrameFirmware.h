#pragma once
// What a frame's firmware does with the host's requests: answers every packet identifier the host
// uses, keeps its mode, sleep and watchdog state, and applies the settings the host writes.
//
// Pure logic without threads or sockets: the emulated device feeds it output reports and the time, and
// sends what it returns. Not thread-safe; its owner serialises the calls.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/emulator/FrameSettings.h"

namespace skyplate::emulator {

struct FirmwareReply {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> packets;  // identifier and payload, in order
    bool restart = false;                                           // the host asked for a reset
    bool settingsChanged = false;                                   // a setting was written (the state file is due)
    std::string problem;  // why a report was ignored; empty when it was handled
};

class FrameFirmware {
public:
    explicit FrameFirmware(FrameSettings& settings) : settings_(settings) {}

    // The state right after power-on: the start mode, awake, watchdog off.
    void PowerOn(uint32_t nowMs);
    FirmwareReply OnOutputReport(const std::vector<uint8_t>& report, uint32_t nowMs);
    // True once per missed feed: the watchdog is on and no feed came for the watchdog time-out.
    bool CheckWatchdog(uint32_t nowMs);

    uint8_t Mode() const { return mode_; }
    bool Sleeping() const { return sleeping_; }
    bool WatchdogOn() const { return watchdogOn_; }
    int MissedFeeds() const { return missedFeeds_; }
    int Feeds() const { return feeds_; }
    // Raw scans flow in software mode while the frame is awake.
    bool Streaming() const;
    void SetMode(uint8_t mode) { mode_ = mode; }

private:
    using Payload = std::vector<uint8_t>;
    void Answer(FirmwareReply& reply, uint8_t identifier, Payload payload) const;
    void SetConfig(const uint8_t* payload, FirmwareReply& reply);
    void ReadNvm(const uint8_t* payload, FirmwareReply& reply) const;
    void WriteNvm(const uint8_t* payload, FirmwareReply& reply);
    template <class Block>
    Payload Encoded(const Block& block) const;
    template <class Block>
    void Store(Block& block, const uint8_t* payload, FirmwareReply& reply);

    FrameSettings& settings_;
    uint8_t mode_ = 1;
    bool sleeping_ = false;
    bool watchdogOn_ = false;
    uint32_t lastFeedMs_ = 0;
    int missedFeeds_ = 0;
    int feeds_ = 0;
};

}  // namespace skyplate::emulator
