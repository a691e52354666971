#pragma once
// What the bridge's tests share: driver reports built as the service writes them, and a translator over a
// recording sink whose events read as lines ("EV_ABS ABS_MT_SLOT 1").
#include <cstdint>
#include <string>
#include <vector>

#include "Protocol/DriverReports.h"
#include "SkyPlateInputBridge/RecordingSink.h"
#include "SkyPlateInputBridge/ReportTranslator.h"

namespace skyplate::bridge::testing {

using Report = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

Report MouseReport(uint8_t buttons, uint16_t x, uint16_t y);
protocol::DriverContact Down(int identifier, uint16_t x, uint16_t y, uint16_t width = 300, uint16_t height = 200);
protocol::DriverContact Up(int identifier, uint16_t x, uint16_t y);
// One burst: ten items a report, the count of the burst in the first.
std::vector<Report> Burst(const std::vector<protocol::DriverContact>& items);

// The events of one device as lines without the device's name, in order.
Lines EventLines(const RecordingSink& sink, const std::string& device);
// The lines of one device in a file that "--record" wrote.
Lines RecordedLines(const std::string& text, const std::string& device);

// One contact of a touchscreen as its events tell it: the slot and tracking id it had, its position
// at every SYN_REPORT while it was down, and whether it was lifted.
struct ContactTrack {
    int slot = -1;
    int trackingId = -1;
    std::vector<std::pair<int, int>> positions;
    bool lifted = false;
};
std::vector<ContactTrack> ReplayContacts(const Lines& lines);

}  // namespace skyplate::bridge::testing
