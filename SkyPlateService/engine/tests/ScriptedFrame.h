#pragma once
// An emulated frame that answers a session's requests as a frame with the given settings does. Tests
// change the settings, silence single requests or NVM items, or spoil an item's tag, before the session
// starts.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SkyPlateService/device/protocol/EffectsBlock.h"
#include "SkyPlateService/device/protocol/NvmItems.h"
#include "SkyPlateService/device/protocol/SoftwareModeBlock.h"
#include "SkyPlateService/device/tests/EmulatedFrame.h"

namespace skyplate::testing {

struct FrameSetup {
    uint8_t firmwareVersion = 25;
    uint8_t lcdSize = 21;  // 0: never configured
    int32_t ledX = 96, ledY = 54, beams = 5, gapX = 8, gapY = 10;  // a 21-inch 5-beam frame
    uint8_t contacts = 10;  // the touch limit of the information block
    uint8_t mode = 3;       // software mode
    int32_t minimumHostVersion = 20;
    std::string description = "infrared:SP96x54";
    protocol::SoftwareModeBlock modes = DefaultModes();
    protocol::EffectsBlock effects = DefaultEffects();
    int32_t orientation = 0;
    uint16_t extraX = 1, extraY = 1;
    protocol::PointCalibrationItem calibration{};

    static protocol::SoftwareModeBlock DefaultModes();  // both network outputs on, no driver reports
    static protocol::EffectsBlock DefaultEffects();
    static FrameSetup Camera();  // firmware 2.6 naming "camera"
};

class ScriptedFrame : public EmulatedFrame {
public:
    using EmulatedFrame::EmulatedFrame;
    ~ScriptedFrame() { PullOut(); }  // the device thread answers from the members below: stop it first

    // Answers every request of a session (blocks, mode switch, sleep, wake, NVM items) from the setup.
    void Script(const FrameSetup& setup);
    // The request gets no answer, from now on and after any later Script.
    void Silence(uint8_t identifier);
    // The NVM item is answered with a wrong tag, or not at all.
    void SpoilNvmItem(uint32_t item);
    void SilenceNvmItem(uint32_t item);

    // The payload bytes (after the report id, identifier and three zero bytes) of every request sent.
    std::vector<Message> RequestPayloads(uint8_t identifier) const;

private:
    std::optional<protocol::NvmItemRecord> NvmAnswer(uint32_t item) const;

    FrameSetup setup_;
    std::set<uint8_t> silenced_;
    std::map<uint32_t, bool> spoiled_;  // item -> true: wrong tag, false: silent
};

}  // namespace skyplate::testing
