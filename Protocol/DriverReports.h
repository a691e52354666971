#pragma once
// The output reports of the virtual driver device (product 0x1002), as the service writes them and as
// whoever plays that device (the frame emulator, the input bridge) reads them.
//
// Report: byte 0 the report id 4, byte 1 the payload length (7 mouse, 102 contacts), then the payload and
// zeros up to the device's output report length.
//   Mouse payload: 3, buttons (bit 0 left, bit 1 right), x, y (16-bit, 0..32767), 0.
//   Contact payload: 1, ten 10-byte items (status 7 touching / 4 lifted, identifier, x, y, width, height
//   as 16-bit values of 1/32767), then the contact count of the burst.
//
// Contact reports come in bursts: the first report of a burst carries the number of contacts of the
// whole burst, further reports carry 0 and the rest of the contacts, ten per report.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skyplate::protocol {

// Long enough for a contact report (report id, length and 102 bytes) with room to spare.
constexpr int kDriverOutputReportLength = 128;
constexpr uint8_t kDriverReportId = 4;
constexpr uint8_t kDriverMouseLength = 7;
constexpr uint8_t kDriverContactLength = 102;
constexpr uint8_t kDriverMouseKind = 3;
constexpr uint8_t kDriverContactKind = 1;
constexpr int kDriverContactsPerReport = 10;
constexpr uint8_t kContactTouching = 7;
constexpr uint8_t kContactLifted = 4;
constexpr uint8_t kMouseLeftButton = 1;
constexpr uint8_t kMouseRightButton = 2;
constexpr int kDriverUnits = 32767;  // positions and sizes are fractions of the screen in these units

struct DriverMouse {
    uint8_t buttons = 0;
    uint16_t x = 0;
    uint16_t y = 0;
};

struct DriverContact {
    uint8_t status = 0;
    uint8_t identifier = 0;
    uint16_t x = 0, y = 0, width = 0, height = 0;
};

// One report as it stands on the wire; for contacts all ten item places, meaningful or not.
struct DriverReport {
    enum class Kind { Mouse, Contacts };
    Kind kind = Kind::Mouse;
    DriverMouse mouse;
    int burstCount = 0;  // byte 101 of a contact payload
    std::array<DriverContact, kDriverContactsPerReport> items{};
};

// None, with the reason in problem, for a report without id 4, with another payload length or kind, or too
// short for its payload.
std::optional<DriverReport> ParseDriverReport(const uint8_t* bytes, size_t length, std::string& problem);

// Follows the bursts of one writer's contact reports.
class ContactBurst {
public:
    struct Step {
        std::vector<DriverContact> items;  // the items of this report that belong to its burst
        bool complete = false;             // this report ends its burst
        bool cutShort = false;             // a new burst began before the previous one was complete
    };

    // A non-zero count starts a burst; a zero count continues the one in progress (a report that
    // continues none has no items).
    Step Add(const DriverReport& report);
    void Reset() { remaining_ = 0; }

private:
    int remaining_ = 0;  // contacts of the current burst not yet seen
};

}  // namespace skyplate::protocol
