#pragma once
// An emulated frame in the test process whose answers come from the frame emulator's firmware
// (FrameFirmware) over the settings of one of its presets. Tests change the settings before the session
// starts, and turn knobs that a sound firmware has not: silence single requests or NVM items, or spoil
// an item's tag. Scans are the tests' own: the frame sends only what they send.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "SkyPlateService/device/tests/EmulatedFrame.h"
#include "tools/emulator/FrameFirmware.h"
#include "tools/emulator/FrameSettings.h"

namespace skyplate::service::engine::testing {

using device::testing::EmulatedFrame;

using emulator::FrameSettings;

// The infrared frame the sessions are tested with: the emulator's preset "A21" as a frame of firmware
// 2.5 that is already in software mode and sends no driver reports.
FrameSettings InfraredFrame();
// The emulator's camera frame with firmware 2.6, whose support block reads "camera:CAM-2:1920x1080".
FrameSettings CameraFrame();
// A copy of the settings with an NVM item present and holding the item.
template <class Item>
FrameSettings WithNvmItem(FrameSettings settings, uint32_t index, const Item& item) {
    settings.nvm[index] = emulator::NvmSlotOf(item);
    return settings;
}

class ScriptedFrame : public EmulatedFrame {
public:
    using EmulatedFrame::EmulatedFrame;
    ~ScriptedFrame() { PullOut(); }  // the device thread answers from the members below: stop it first

    // Powers the firmware on with the settings; it answers every request of a session from then on.
    void Script(const FrameSettings& settings);
    // The request gets no answer, from now on and after any later Script.
    void Silence(uint8_t identifier);
    // The NVM item is answered with a wrong tag, or not at all.
    void SpoilNvmItem(uint32_t item);
    void SilenceNvmItem(uint32_t item);

    // The payload bytes (after the report id, identifier and three zero bytes) of every request sent.
    std::vector<Message> RequestPayloads(uint8_t identifier) const;

private:
    // On the device thread: the firmware's answers, unless a knob holds them back.
    void AnswerReport(const Message& report);
    bool Silenced(const Message& report) const;

    mutable std::mutex mutex_;  // guards everything below against the device thread
    FrameSettings settings_;
    std::unique_ptr<emulator::FrameFirmware> firmware_;
    std::set<uint8_t> silenced_;
    std::set<uint32_t> spoiledItems_;
    std::set<uint32_t> silentItems_;
};

}  // namespace skyplate::service::engine::testing
