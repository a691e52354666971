#pragma once
// Everything one emulated frame is and says about itself: its preset geometry, the blocks and NVM items
// it answers with, and how its firmware behaves (start mode, sleep, watchdog, reboot delay, scan rate).
//
// Settings are given as "key=value" options (on the command line as --frame key=value,key=value, on the
// control channel with "set key=value"); the README lists the keys.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Protocol/CalibrationBlock.h"
#include "Protocol/ConfigBlock.h"
#include "Protocol/EffectsBlock.h"
#include "Protocol/InfoBlock.h"
#include "Protocol/NvmItems.h"
#include "Protocol/SoftwareModeBlock.h"
#include "Protocol/SupportBlock.h"
#include "tools/emulator/BeamFaults.h"
#include "tools/emulator/FrameDistortion.h"
#include "tools/emulator/FramePresets.h"

namespace skyplate::emulator {

// One NVM item as the frame holds it: present, missing (answered with a zero tag) or present with a
// spoiled tag, as a frame with damaged flash would answer.
struct NvmSlot {
    enum class State { Present, Absent, WrongTag };
    State state = State::Present;
    std::array<uint8_t, protocol::NvmItemRecord::kDataLength> data{};
};

// The slot of an item present in flash with the item's bytes.
template <class Item>
NvmSlot NvmSlotOf(const Item& item) {
    NvmSlot slot;
    auto bytes = protocol::EncodeBlock(item);
    std::copy(bytes.begin(), bytes.end(), slot.data.begin());
    return slot;
}

struct FrameSettings {
    FramePreset preset;
    std::string socketName;  // the device's file name in the device folder
    std::string stateFile;   // where settings written by the host persist; empty: for the emulator's life

    protocol::ConfigBlock config;
    protocol::InfoBlock info;
    protocol::CalibrationBlock calibration;
    protocol::EffectsBlock effects;
    protocol::SoftwareModeBlock softwareMode;
    protocol::SupportBlock support;
    bool answersSupport = true;  // firmware before 2.6 knows no PACKET_IDEN_GET_MIN_SUPPORT
    std::map<uint32_t, NvmSlot> nvm;

    uint8_t startMode = 1;              // a frame powers up in hardware mode
    bool canSleep = true;               // without sleep mode the frame does not answer PACKET_IDEN_SLEEP
    int scanRate = 100;                 // touch packets per second in software mode
    unsigned idleNoticeMs = 500;        // PACKET_IDEN_IDLE interval while no scans flow; 0 = never
    unsigned watchdogTimeoutMs = 1500;  // a feed later than this after the last counts as missed
    bool watchdogRestarts = false;      // a missed feed restarts the frame
    unsigned rebootDelayMs = 1500;      // how long the frame is gone when it restarts
    double fingerDiameterMm = 10.0;     // fingers given without a diameter
    FrameDistortion distortion;         // where the frame reports a finger, against where it is
    BeamFaults beamFaults;              // covered receivers, dead LEDs, flickering receivers
};

// The frame that a preset describes with its default identity and settings; index numbers the frame
// among the emulated ones so that several frames get different identifiers and serials.
FrameSettings DefaultFrameSettings(const FramePreset& preset, int index);

// Whether the configuration block's LED counts, beams and gaps could be any frame's: each from 0 to
// kMostLedsPerSide (0 is a frame not configured yet). A frame the emulator cannot scan may still be
// plausible; what no frame can have (INT_MAX LEDs) is refused wherever settings are made, with a message.
constexpr long kMostLedsPerSide = 1024;
bool PlausibleGeometry(const protocol::ConfigBlock& config, std::string& problem);

// Applies one "key=value"; false with a message for an unknown key, a bad value or a geometry that no frame
// can have (nothing changes then).
bool ApplyFrameOption(FrameSettings& settings, const std::string& key, const std::string& value, std::string& error);
// A comma-separated list of options; "preset=" is applied first wherever it stands.
bool ApplyFrameOptions(FrameSettings& settings, const std::string& list, std::string& error);
// The frame settings of one --frame argument.
bool ParseFrameSpec(const std::string& list, int index, FrameSettings& settings, std::string& error);

// The model the host decodes a scan with: the configuration block's figures (the diagonal as the host
// reads LCD_SIZE, the preset's own when the frame is unconfigured), the virtual edge LEDs of item 21 (the
// preset's when that item is missing), the effects block's jump limit and the preset's mirroring.
tessellor::codec::FrameModel EffectiveModel(const FrameSettings& settings);

// Hexadecimal text (upper or lower case, no separators) to bytes; false when malformed.
bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes);
std::string HexBytes(const uint8_t* bytes, size_t length);

}  // namespace skyplate::emulator
