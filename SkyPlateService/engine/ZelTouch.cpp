/*
 * Drives the virtual driver device: contact reports for the touches, and mouse reports for the
 * first touch from a click state machine. Initialize must come first; it sizes the contact table
 * and lift buffer and resets the mouse settings. ConfigureMouse replaces those settings, and both
 * store them into one process-wide set that every device's click machine reads. SendContacts sends
 * lift-offs for contacts that dropped out since the last call, then the current touches, several
 * to a payload, each written by SendPayload as a full output report.
 */
#include "SkyPlateService/engine/ZelTouch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>

#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/clock.h"

namespace ZelSource {

using skyplate::service::engine::TouchRecord;

namespace {

// The process-wide mouse settings: written by the session that configures its device, read by every
// session's click state machine.
struct SharedMouseSettings {
    std::atomic<int> clickHold{1};
    std::atomic<int> clickRange{1310};
    std::atomic<int> rightClickDelay{1500};
    std::atomic<int> doubleClickDelay{500};

    void Store(const ZelTouch::MouseSettings& settings) {
        // Each field is stored on its own, so a reader may briefly see old and new settings mixed.
        clickHold = settings.clickHold;
        clickRange = settings.clickRange;
        rightClickDelay = settings.rightClickDelay;
        doubleClickDelay = settings.doubleClickDelay;
    }
};

SharedMouseSettings& SharedSettings() {
    static SharedMouseSettings settings;
    return settings;
}

// A 0..1 value in 1/32767 units, held inside the 16 bits that carry it.
uint16_t ToUnits(float value) {
    // Truncates rather than rounds, so on the 1/32767 scale 0.5 gives 16383, and values of about 2
    // or more clamp to 65535.
    double units = std::trunc(static_cast<double>(value) * ZelTouch::kScale);
    if (!(units >= 0)) return 0;  // NaN too
    return static_cast<uint16_t>(std::min(units, 65535.0));
}

// A position in 1/32767 units, within the range of a mouse report.
int ToPosition(float value) { return std::min<int>(ToUnits(value), static_cast<int>(ZelTouch::kScale)); }

double Distance(int ax, int ay, int bx, int by) { return std::hypot(double(ax - bx), double(ay - by)); }

// Low byte first.
void PutU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

// Each contact item is 10 bytes: status, the identifier's low 8 bits, then x, y, width and height
// as 16-bit units.
void PutContactItem(uint8_t* item, uint8_t status, int identifier, float x, float y, float width, float height) {
    item[0] = status;
    item[1] = static_cast<uint8_t>(identifier);
    PutU16(item + 2, ToUnits(x));
    PutU16(item + 4, ToUnits(y));
    PutU16(item + 6, ToUnits(width));
    PutU16(item + 8, ToUnits(height));
}

}  // namespace

ZelTouch::MouseSettings ZelTouch::CurrentMouseSettings() {
    SharedMouseSettings& shared = SharedSettings();
    return {shared.clickHold, shared.clickRange, shared.rightClickDelay, shared.doubleClickDelay};
}

ZelTouch::~ZelTouch() { closing_ = true; }

int ZelTouch::Initialize() {
    // A second call returns at once and keeps the contact table and any mouse settings already
    // configured.
    if (initialized_) return initialized_;
    if (!IsEnabled()) Enable();
    contacts_.assign(kContactEntries, ContactState{});
    liftBuffer_.assign(kLiftBlocks, {});
    settings_ = MouseSettings{};
    SharedSettings().Store(settings_);
    initialized_ = 1;
    return initialized_;
}

void ZelTouch::ConfigureMouse(int clickHold, int doubleClickDelay, int rightClickDelay, float rightClickRange) {
    // Converts the range into report units, e.g. a rightClickRange of 2 gives trunc(32767 * 2.5 /
    // 50) = 1638.
    const double range = std::trunc(kScale * (static_cast<double>(rightClickRange) + 0.5) / 50);
    // Non-finite results become 0, and huge ones are clamped so the int conversion stays defined.
    settings_.clickRange = std::isfinite(range) ? static_cast<int>(std::clamp(range, -1e9, 1e9)) : 0;
    settings_.rightClickDelay = rightClickDelay;
    settings_.clickHold = clickHold;
    settings_.doubleClickDelay = doubleClickDelay;
    SharedSettings().Store(settings_);
}

bool ZelTouch::SendPayload(int kind, const uint8_t* payload) {
    std::optional<HidCapabilities> capabilities = Capabilities();
    const int reportLength = capabilities ? capabilities->outputReportLength : 0;
    int payloadLength = 0;
    // A payload goes out only when the device's output report is longer than the payload plus
    // three bytes. A device without capabilities has length 0 and sends nothing.
    if (kind == PAYLOAD_CONTACTS && reportLength > kContactPayloadLength + 3)
        payloadLength = kContactPayloadLength;
    else if (kind == PAYLOAD_MOUSE && reportLength > kMousePayloadLength + 3)
        payloadLength = kMousePayloadLength;
    if (payloadLength == 0 || payload == nullptr) return false;
    // The report is zero-filled to the device's full length, after the report id and the length
    // byte.
    std::vector<uint8_t> report(static_cast<size_t>(reportLength), 0);
    report[0] = kReportId;
    report[1] = static_cast<uint8_t>(payloadLength);
    std::copy(payload, payload + payloadLength, report.begin() + 2);
    // Write returning 0 counts as failure; errno is logged as the error code.
    if (Write(report.data(), reportLength) == 0) {
        ZEL_EXCEPTION(L"HidD_SetOutputReport failed with error 0x%0.8x", static_cast<unsigned>(errno));
        return false;
    }
    return true;
}

ZelTouch::MouseReport ZelTouch::MakeMouseReport(uint8_t buttons, int x, int y) {
    MouseReport report{};
    report[0] = PAYLOAD_MOUSE;
    report[1] = buttons;
    PutU16(report.data() + 2, static_cast<uint16_t>(x));
    PutU16(report.data() + 4, static_cast<uint16_t>(y));
    return report;
}

int ZelTouch::ReportX(const MouseReport& report) { return report[2] | (report[3] << 8); }
int ZelTouch::ReportY(const MouseReport& report) { return report[4] | (report[5] << 8); }

// Runs once per scan with touching 0 or 1. It returns MOUSE_ flags telling FeedMouse what to send
// and fills move. up_ tells whether the last call saw no touch, anchorReport_ is where the current
// touch went down, lastReport_ is the previous touch's anchor and savedReport_ holds the release.
unsigned ZelTouch::StepClickMachine(int px, int py, int touching, MouseReport& move) {
    const MouseSettings shared = CurrentMouseSettings();
    const uint32_t now = clock_ ? clock_() : ZelTickCount();
    const int anchorX = ReportX(anchorReport_), anchorY = ReportY(anchorReport_);
    // Small movement right after touch-down is held still, so that a tap does not drag.
    const bool nearAnchor = Distance(px, py, anchorX, anchorY) <= shared.clickRange &&
                            now - downTime_ <= static_cast<uint32_t>(shared.doubleClickDelay);
    if (touching == 1 && up_) {  // a new touch: a second tap lands where the first one did
        const bool secondTap = Distance(px, py, ReportX(lastReport_), ReportY(lastReport_)) <= shared.clickRange &&
                               now - upTime_ <= static_cast<uint32_t>(shared.doubleClickDelay);
        // A second tap within clickRange and doubleClickDelay of the last release reuses the
        // previous anchor, so both clicks land on the same point.
        anchorReport_ = secondTap ? lastReport_ : MakeMouseReport(kLeftButton, px, py);
        downTime_ = now;
        move = MakeMouseReport(kLeftButton, ReportX(anchorReport_), ReportY(anchorReport_));
        up_ = false;
        return MOUSE_MOVE;
    }
    if (touching == 1) {  // the touch goes on
        move = nearAnchor ? MakeMouseReport(kLeftButton, anchorX, anchorY) : MakeMouseReport(kLeftButton, px, py);
        upTime_ = 0;
        return MOUSE_MOVE;
    }
    if (!up_) {  // the touch has just ended
        // The release is kept for FeedMouse to send; a short tap that stayed near its anchor is
        // released at the anchor.
        savedReport_ = nearAnchor ? MakeMouseReport(0, anchorX, anchorY) : MakeMouseReport(0, px, py);
        lastReport_ = anchorReport_;
        upTime_ = now;
        holdHandled_ = false;
        up_ = true;
        return MOUSE_RELEASE;
    }
    unsigned action = 0;
    if (!holdHandled_) {  // one scan after a touch held still long enough: a right click where it was
        if (shared.clickHold && Distance(px, py, anchorX, anchorY) <= shared.clickRange &&
            upTime_ - downTime_ >= static_cast<uint32_t>(shared.rightClickDelay)) {
            move = MakeMouseReport(0, px, py);
            action = MOUSE_RIGHT_CLICK;
        }
        // Clearing downTime_ and setting holdHandled_ makes this check run once per release; later
        // idle calls return 0.
        downTime_ = 0;
        holdHandled_ = true;
    }
    return action;
}

bool ZelTouch::FeedMouse(const TouchRecord* records, int touching) {
    // records[0] is read even when touching is 0, so at least one record must be there.
    if (records == nullptr || (touching != 0 && touching != 1)) return false;
    MouseReport report{};
    const unsigned action = StepClickMachine(ToPosition(records[0].x), ToPosition(records[0].y), touching, report);
    bool sent = true;
    // &= does not short-circuit, so a failed write does not skip the writes after it; the result
    // is true only when all succeeded.
    if (action & MOUSE_MOVE) sent &= SendPayload(PAYLOAD_MOUSE, report.data());
    if (action & MOUSE_RELEASE) sent &= SendPayload(PAYLOAD_MOUSE, savedReport_.data());
    if (action & MOUSE_RIGHT_CLICK) {
        // A right click is two reports at the held spot: the button pressed, then released.
        report[1] = kRightButton;
        sent &= SendPayload(PAYLOAD_MOUSE, report.data());
        report[1] = 0;
        sent &= SendPayload(PAYLOAD_MOUSE, report.data());
    }
    return sent;
}

bool ZelTouch::SendLiftOffs(const TouchRecord* records, int count) {
    // Every contact is first marked released; each listed record then rewrites its own entry.
    // Entries left released and still pending are the touches that ended since the last call.
    for (ContactState& contact : contacts_) contact.released = 1;
    for (int i = 0; i < count; ++i) {
        const TouchRecord& record = records[i];
        // Identifiers outside the contact table are skipped here, but SendTouching still sends
        // them.
        if (record.identifier < 0 || record.identifier >= kContactEntries) continue;
        ContactState& contact = contacts_[static_cast<size_t>(record.identifier)];
        contact = {record.x, record.y, record.width, record.height, record.identifier, 0, 1};
    }
    int lifted = 0;
    for (ContactState& contact : contacts_) {
        if (!contact.released || !contact.pending) continue;
        auto& block = liftBuffer_[static_cast<size_t>(lifted / kContactsPerPayload)];
        // Lifted contacts fill payloads in groups; each payload is zeroed when its first item is
        // written.
        if (lifted % kContactsPerPayload == 0) block.fill(0);
        block[0] = PAYLOAD_CONTACTS;
        PutContactItem(block.data() + 1 + 10 * (lifted % kContactsPerPayload), kStatusLifted, contact.identifier,
                       contact.x, contact.y, contact.width, contact.height);
        // Cleared so each lift-off is sent only once.
        contact.pending = 0;
        ++lifted;
    }
    bool sent = true;
    // (lifted + k - 1) / k rounds up, so a remainder gets a payload of its own, and no lifts send
    // nothing.
    const int blocks = (lifted + kContactsPerPayload - 1) / kContactsPerPayload;
    for (int b = 0; b < blocks; ++b) {
        // Only the first payload of the burst carries the lifted count in its last byte.
        liftBuffer_[static_cast<size_t>(b)][kContactPayloadLength - 1] = static_cast<uint8_t>(b == 0 ? lifted : 0);
        sent &= SendPayload(PAYLOAD_CONTACTS, liftBuffer_[static_cast<size_t>(b)].data());
    }
    return sent;
}

// Packs the records in order and sends a payload when it is full or at the last record; count 0
// sends nothing.
bool ZelTouch::SendTouching(const TouchRecord* records, int count) {
    bool sent = true;
    std::array<uint8_t, kContactPayloadLength> payload{};
    for (int i = 0; i < count; ++i) {
        const int place = i % kContactsPerPayload;
        if (place == 0) {
            payload.fill(0);
            payload[0] = PAYLOAD_CONTACTS;
            // The receiver takes the burst's size from its first report.
            payload[kContactPayloadLength - 1] = static_cast<uint8_t>(i == 0 ? count : 0);
        }
        const TouchRecord& record = records[i];
        PutContactItem(payload.data() + 1 + 10 * place, kStatusTouching, record.identifier, record.x, record.y,
                       record.width, record.height);
        if (place == kContactsPerPayload - 1 || i == count - 1) sent &= SendPayload(PAYLOAD_CONTACTS, payload.data());
    }
    return sent;
}

bool ZelTouch::SendContacts(const TouchRecord* records, int count) {
    // Null records with count 0 are accepted, which lifts every pending contact.
    if (!initialized_ || (records == nullptr && count > 0)) return false;
    count = std::clamp(count, 0, kContactEntries);
    // Lift-offs go out before the current touches, and both run even when the first fails.
    const bool lifted = SendLiftOffs(records, count);
    const bool touching = SendTouching(records, count);
    return lifted && touching;
}

}  // namespace ZelSource
