/*
 * Moves the frame's effects block, pen item and software mode block to and from the advanced
 * dialog's control values, writing back only what the user changed. ReadSettings must succeed
 * first: it fills effects_, softwareMode_, penValue_ and controls_ and sets read_. WriteSettings
 * compares the new controls with controls_ through Changed, so an untouched control keeps the
 * frame's own value. Writes go in the order effects (read afresh), pen, software mode. Once the
 * effects and pen writes succeed, controls_ and penValue_ become the new baseline.
 */
#include "SkyPlateFrame/advanced/AdvancedSettings.h"

#include "Protocol/NvmItems.h"
#include "Protocol/PacketIdentifiers.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::frame {

using namespace skyplate::protocol;

// Integer division truncates: 2050 ms gives 20, and DelayFromSlider turns 20 back into 2000.
int DelaySliderValue(int32_t delayMs) { return delayMs / 100; }
int32_t DelayFromSlider(int value) { return value * 100; }
// In float, as the block holds it: every value the dialog writes (0.1 to 0.5) comes back as it went.
int RangeSliderValue(float range) {
    // Each float the dialog writes lies at or just above its tenth (0.3f is 0.30000001…). The
    // product is therefore 3.0000001…, which truncates to 3 and not 2.
    const double tenths = static_cast<double>(range) * 10;
    // NaN fails both comparisons. The -1 it gives lies below kClickRangeRange's minimum of 1, so
    // it counts as outside the slider.
    if (!(tenths > -1e9 && tenths < 1e9)) return -1;  // no number, or none an int holds
    return static_cast<int>(tenths);
}
// For example, 3 becomes 0.3 as a double and then 0.3f, which RangeSliderValue reads back as 3.
float RangeFromSlider(int value) { return static_cast<float>(value / 10.0); }

bool AdvancedSettings::ReadSettings() {
    ZEL_DEBUG(L"Advanced Setting -> Loading Configuration...");
    // softwareModeRead_ records this result on its own, so WriteSoftwareMode can avoid reading
    // again. If this read fails, the effects block is not requested.
    softwareModeRead_ = ReadBlock(send_, PACKET_IDEN_GET_SOFTWARE_MODE_INFO, softwareMode_);
    // On failure read_ stays false and controls_ keeps its previous values. A later write then
    // treats every control as changed.
    if (!softwareModeRead_ || !ReadBlock(send_, PACKET_IDEN_GET_EFFECTS, effects_)) {
        ZEL_EXCEPTION_ERR(L"Get response failed! ");
        return false;
    }
    read_ = true;
    controls_.rightClickSimulation = effects_.rightClick != 0;
    controls_.rightClickDuration = DelaySliderValue(effects_.rightClickDelay);
    ZEL_DEBUG(L"msRClickDelay %i:%i", effects_.rightClickDelay, controls_.rightClickDuration);
    controls_.doubleClickSpeed = DelaySliderValue(effects_.doubleClickDelay);
    ZEL_DEBUG(L"msDClickDelay %i:%i", effects_.doubleClickDelay, controls_.doubleClickSpeed);
    // The value is kept even when it is outside 1..5 or -1, so the dialog can show a note and
    // write the frame's value back.
    controls_.clickRange = RangeSliderValue(effects_.rightClickRange);
    ZEL_DEBUG(L"msRDClickRange %f:%i", static_cast<double>(effects_.rightClickRange), controls_.clickRange);
    controls_.smooth = effects_.smooth;
    ZEL_DEBUG(L"smoothValue %i:%i", effects_.smooth, controls_.smooth);
    // A failure to read or write the pen item does not fail ReadSettings: the pen just reads as
    // off.
    penValue_ = ReadPenValue();
    controls_.penpointRecognizer = penValue_ != 0;
    // TUIO counts as on if either output is on. Both words are left alone on write unless the box
    // changes.
    controls_.tuioSupport = softwareMode_.tuioTcpMode != 0 || softwareMode_.tuioUdpMode != 0;
    return true;
}

// The pen item as sessions expect it: a frame that never had one gets it, with the pen off.
uint32_t AdvancedSettings::ReadPenValue() {
    NvmItemRecord record;
    // When the item cannot be read, 0 is returned and nothing is written.
    if (!ReadNvmItem(send_, NVM_INDEX_PEN_CFG, record)) return 0;
    if (std::optional<PenConfigItem> pen = record.DataAs<PenConfigItem>()) return pen->penEnable;
    // An item that reads but does not hold a PenConfigItem is replaced with a default one. The
    // result of that write is ignored.
    WriteNvmItem(send_, NvmItemRecord::ForWrite(NVM_INDEX_PEN_CFG, PenConfigItem{}));
    return 0;
}

void AdvancedSettings::WriteSettings(const AdvancedControls& controls) {
    ZEL_DEBUG(L"Advanced Setting -> Update Configuration...");
    if (!WriteEffects(controls)) return;
    // An unchanged box writes back the word as read, so a value other than 0 or 1 survives instead
    // of becoming 1.
    const uint32_t pen = Changed(controls.penpointRecognizer, controls_.penpointRecognizer)
                             ? (controls.penpointRecognizer ? 1u : 0u)
                             : penValue_;
    if (!WritePen(pen)) return;
    // The result is not checked: controls_ takes the new values even if this write fails.
    WriteSoftwareMode(controls.tuioSupport, Changed(controls.tuioSupport, controls_.tuioSupport));
    controls_ = controls;
    penValue_ = pen;
}

bool AdvancedSettings::WriteEffects(const AdvancedControls& controls) {
    EffectsBlock effects;
    // Reading afresh keeps the frame's current values in the fields the dialog does not handle.
    if (!ReadBlock(send_, PACKET_IDEN_GET_EFFECTS, effects)) {
        ZEL_EXCEPTION_ERR(L"Get effects failed! ");
        return false;
    }
    effects.maxBlobs = kWrittenMaxBlobs;
    effects.minBlobSize = kWrittenMinBlobSize;
    effects.maxBlobSize = kWrittenMaxBlobSize;
    effects.maxBlobDistance = kWrittenMaxBlobDistance;
    // What the user did not change keeps the frame's own value.
    if (Changed(controls.rightClickSimulation, controls_.rightClickSimulation))
        effects.rightClick = controls.rightClickSimulation ? 1 : 0;
    // A delay read as 2050 ms shows as 20. If it is still 20, the frame keeps 2050; if moved to
    // 21, the frame gets 2100.
    if (Changed(controls.rightClickDuration, controls_.rightClickDuration))
        effects.rightClickDelay = DelayFromSlider(controls.rightClickDuration);
    ZEL_DEBUG(L"msRClickDelay %i", controls.rightClickDuration);
    if (Changed(controls.doubleClickSpeed, controls_.doubleClickSpeed))
        effects.doubleClickDelay = DelayFromSlider(controls.doubleClickSpeed);
    ZEL_DEBUG(L"msDClickDelay %i", controls.doubleClickSpeed);
    // A range that read as -1 and was not moved keeps the frame's original float.
    if (Changed(controls.clickRange, controls_.clickRange)) effects.rightClickRange = RangeFromSlider(controls.clickRange);
    ZEL_DEBUG(L"msRDClickRange %i", controls.clickRange);
    if (Changed(controls.smooth, controls_.smooth)) effects.smooth = controls.smooth;
    ZEL_DEBUG(L"smoothValue %i", controls.smooth);
    if (!WriteBlock(send_, PACKET_IDEN_SET_EFFECTS, effects)) {
        ZEL_EXCEPTION_ERR(L"Set effections failed! ");
        return false;
    }
    // effects_ now mirrors exactly what was sent.
    effects_ = effects;
    return true;
}

bool AdvancedSettings::WritePen(uint32_t value) {
    PenConfigItem pen;
    pen.penEnable = value;
    if (!WriteNvmItem(send_, NvmItemRecord::ForWrite(NVM_INDEX_PEN_CFG, pen))) {
        ZEL_EXCEPTION_ERR(L"Set multi-config failed! ");
        return false;
    }
    return true;
}

bool AdvancedSettings::WriteSoftwareMode(bool tuio, bool changed) {
    // A zero block written back would switch ports and touch modes off, so the block is read here
    // if ReadSettings never got it.
    if (!softwareModeRead_ && !ReadBlock(send_, PACKET_IDEN_GET_SOFTWARE_MODE_INFO, softwareMode_)) {
        ZEL_EXCEPTION_ERR(L"Set soft-config failed! ");
        return false;
    }
    softwareModeRead_ = true;
    // Both outputs are set together, and only when the box changed. Otherwise the block goes back
    // exactly as read.
    if (changed) softwareMode_.tuioTcpMode = softwareMode_.tuioUdpMode = tuio ? 1 : 0;
    if (!WriteBlock(send_, PACKET_IDEN_SET_SOFTWARE_MODE_INFO, softwareMode_)) {
        ZEL_EXCEPTION_ERR(L"Set soft-config failed! ");
        return false;
    }
    return true;
}

}  // namespace skyplate::frame
