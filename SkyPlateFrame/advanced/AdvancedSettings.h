#pragma once
// What the advanced settings dialog shows and writes, without the toolkit: the frame's mouse-emulation
// timing (effects block), the pen item and the TUIO switches (software mode block), turned into the
// values of the dialog's controls and back. The dialog only moves these values in and out of its
// controls; tests run the same reads and writes against the service with no display.
//
// Threads: one at a time, under the dialog's window lock (the requests share the process's RPC client).
#include "Protocol/EffectsBlock.h"
#include "Protocol/SoftwareModeBlock.h"
#include "SkyPlateFrame/requests/DeviceRequests.h"

namespace skyplate::frame {

// A slider's range; the device value is slider value × scale.
struct SliderRange {
    int minimum;
    int maximum;
};
constexpr SliderRange kRightClickDurationRange{8, 32};  // right-click delay / 100 ms
constexpr SliderRange kDoubleClickSpeedRange{3, 7};     // double-click delay / 100 ms
constexpr SliderRange kClickRangeRange{1, 5};           // right/double-click range × 10
constexpr SliderRange kSmoothRange{0, 6};               // smoothing, as stored

// The values of the dialog's controls. Until a read succeeds they are the controls' defaults: boxes
// unchecked, sliders at their left ends.
struct AdvancedControls {
    bool rightClickSimulation = false;
    bool penpointRecognizer = false;  // the control is hidden; the value still travels
    bool tuioSupport = false;
    int rightClickDuration = kRightClickDurationRange.minimum;
    int doubleClickSpeed = kDoubleClickSpeedRange.minimum;
    int clickRange = kClickRangeRange.minimum;
    int smooth = kSmoothRange.minimum;  // hidden, like the pen box
};

// Conversions between device values and slider values. Delays are whole tenths of a second on the
// sliders (2000 ms shows as 20, truncated); the range is in tenths (0.3 shows as 3). A range that is no
// number, or beyond what an int holds, reads as -1: outside the slider, like any other value beyond it.
int DelaySliderValue(int32_t delayMs);
int32_t DelayFromSlider(int value);
int RangeSliderValue(float range);
float RangeFromSlider(int value);

// Whether a value read from the frame lies outside its slider: the slider can only show it at an end.
inline bool IsOutsideSlider(int value, SliderRange range) { return value < range.minimum || value > range.maximum; }

// Fixed values that every write of the dialog puts into the effects block, whatever the frame held.
constexpr int32_t kWrittenMaxBlobs = 0;
constexpr float kWrittenMinBlobSize = 0.0f;
constexpr float kWrittenMaxBlobSize = 0.0f;
// In millimetres, as the core reads it (its tracker's two-touch jump limit), not a share of the screen.
constexpr float kWrittenMaxBlobDistance = 0.05f;

class AdvancedSettings {
public:
    explicit AdvancedSettings(RequestSender send) : send_(std::move(send)) {}

    // Reads the software mode and effects blocks and the pen item into Controls(). False, with
    // "Get response failed! " logged and the controls left as they were, when a block cannot be read.
    // A frame without a valid pen item gets one written with the pen off.
    bool ReadSettings();
    // Writes controls into the frame: the effects block (read afresh), the pen item, then the software
    // mode block as ReadSettings read it, with the TUIO switches set. A control whose value is still the
    // one ReadSettings gave it writes back what the frame held (a delay of 2050 ms stays 2050, a range
    // outside the slider stays as it was, TUIO on for one of its two outputs stays so); the fixed values
    // above are written all the same. Stops at the first failure, which
    // it logs. When ReadSettings never got the software mode block, it is read here first: a block of
    // zeros written back would switch the frame's ports and touch modes off.
    void WriteSettings(const AdvancedControls& controls);

    const AdvancedControls& Controls() const { return controls_; }

private:
    uint32_t ReadPenValue();
    bool WriteEffects(const AdvancedControls& controls);
    bool WritePen(uint32_t value);
    bool WriteSoftwareMode(bool tuio, bool changed);

    RequestSender send_;
    protocol::SoftwareModeBlock softwareMode_;
    bool softwareModeRead_ = false;
    protocol::EffectsBlock effects_;
    AdvancedControls controls_;   // as read: a control still at its value was not changed
    uint32_t penValue_ = 0;       // the pen item's word as read
    bool read_ = false;           // without a read, every control counts as changed

    template <class T>
    bool Changed(const T& now, const T& read) const {
        return !read_ || now != read;
    }
};

}  // namespace skyplate::frame
