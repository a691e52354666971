#pragma once
// The virtual driver device (product 0x1002): a HID device of our vendor that turns its output reports into
// system input. A session writes two kinds through it: mouse reports from a small click state machine fed
// with the first touch of every scan, and multi-touch contact reports in the Windows 7 digitizer style.
//
// Output report: byte 0 report id 4, byte 1 payload length (7 mouse, 102 contacts), the payload, zeros up
// to the device's output report length. Contact payload: byte 0 = 1, ten 10-byte items from byte 1 (status
// 7 touching / 4 lifted, identifier low byte, x, y, width, height as 16-bit values x 32767), byte 101 the
// number of contacts of the burst in its first report and 0 in the others.
//
// Threads: one session thread per object. The mouse settings are process-wide; the session that
// configured its device last decides them for every frame.
#include <array>
#include <cstdint>
#include <vector>

#include "SkyPlateService/device/ZelHID.h"
#include "SkyPlateService/engine/TouchTable.h"

namespace ZelSource {

class ZelTouch : public ZelHID {
public:
    enum PayloadKind : int { PAYLOAD_CONTACTS = 1, PAYLOAD_MOUSE = 3 };
    static constexpr uint8_t kReportId = 4;
    static constexpr int kContactPayloadLength = 102;
    static constexpr int kMousePayloadLength = 7;
    static constexpr int kContactsPerPayload = 10;
    static constexpr int kContactEntries = 256;
    static constexpr int kLiftBlocks = 26;
    static constexpr uint8_t kStatusTouching = 7;
    static constexpr uint8_t kStatusLifted = 4;
    static constexpr float kScale = 32767.0f;

    // Buttons of a mouse report.
    static constexpr uint8_t kLeftButton = 1;
    static constexpr uint8_t kRightButton = 2;

    // What the click state machine asks FeedMouse to send.
    enum MouseAction : unsigned { MOUSE_MOVE = 1, MOUSE_RELEASE = 2, MOUSE_RIGHT_CLICK = 8 };

    // Process-wide mouse settings (the last configured values apply to every frame).
    struct MouseSettings {
        int clickHold = 1;           // right click by holding still
        int clickRange = 1310;       // units of 1/32767
        int rightClickDelay = 1500;  // ms
        int doubleClickDelay = 500;  // ms
    };
    static MouseSettings CurrentMouseSettings();

    using TickSource = uint32_t (*)();

    ZelTouch() = default;
    ~ZelTouch() override;

    // Prepares the object once: enables the device, clears the contact state and sets the mouse settings
    // (this object's and the process-wide ones) to their defaults. Non-zero on success.
    int Initialize();
    bool IsInitialized() const { return initialized_ != 0; }

    // From the frame's effects block: RClick, DClick Delay, RClick Delay, RClick Range. The click range is
    // 32767 x (range + 0.5) / 50, truncated.
    void ConfigureMouse(int clickHold, int doubleClickDelay, int rightClickDelay, float rightClickRange);
    int ClickRange() const { return settings_.clickRange; }

    // One scan's mouse step: records[0] is the scan's first touch (or, after the last touch ended, where
    // it was), touching 1 when the scan has a touch, else 0. Any other touching value does nothing. True
    // when every report it sent was written.
    bool FeedMouse(const skyplate::service::engine::TouchRecord* records, int touching);

    // One scan's contact reports: first a lifted item for every identifier reported before and missing
    // now, then the touching items, ten per report. True when every report was written.
    bool SendContacts(const skyplate::service::engine::TouchRecord* records, int count);

    // Builds and writes one output report. Fails, sending nothing, for another kind or a device whose output
    // reports are too short (contacts need more than 105 bytes, mouse more than 10).
    bool SendPayload(int kind, const uint8_t* payload);

    // The clock of the click state machine (the system tick count unless a test replaces it).
    void SetClock(TickSource clock) { clock_ = clock; }

private:
    using MouseReport = std::array<uint8_t, kMousePayloadLength>;

    struct ContactState {
        float x = 0, y = 0, width = 0, height = 0;
        int identifier = 0;
        int released = 1;
        int pending = 0;
    };

    static MouseReport MakeMouseReport(uint8_t buttons, int x, int y);
    static int ReportX(const MouseReport& report);
    static int ReportY(const MouseReport& report);
    // The click state machine: which reports to send, and the position they carry in move.
    unsigned StepClickMachine(int px, int py, int touching, MouseReport& move);
    bool SendLiftOffs(const skyplate::service::engine::TouchRecord* records, int count);
    bool SendTouching(const skyplate::service::engine::TouchRecord* records, int count);

    int initialized_ = 0;
    bool closing_ = false;
    std::vector<ContactState> contacts_;
    std::vector<std::array<uint8_t, kContactPayloadLength>> liftBuffer_;
    // Mouse state: "up" until the first touch comes down.
    MouseReport lastReport_{};    // the anchor of the previous touch
    MouseReport anchorReport_{};  // where the current touch is reported
    MouseReport savedReport_{};   // the last release report
    uint32_t downTime_ = 0;
    uint32_t upTime_ = 0;
    bool holdHandled_ = false;
    bool up_ = true;
    MouseSettings settings_;
    TickSource clock_ = nullptr;
};

}  // namespace ZelSource
