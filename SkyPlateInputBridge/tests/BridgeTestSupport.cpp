/*
 * Builds driver output reports byte by byte and reads the bridge's events back as text.
 * MouseReport and Burst fill a zeroed report of kDriverOutputReportLength: report id, payload
 * length and kind, then the payload. Burst splits contacts across reports of
 * kDriverContactsPerReport items of 10 bytes each. EventLines (from a RecordingSink in memory) and
 * RecordedLines (from a --record file) give one device's events as "TYPE CODE VALUE" lines.
 * ReplayContacts plays those lines back the way protocol B is read, following the current slot, to
 * rebuild each contact's track.
 */
#include "SkyPlateInputBridge/tests/BridgeTestSupport.h"

#include <map>
#include <sstream>

#include "Protocol/ByteCodec.h"

namespace skyplate::bridge::testing {

using namespace skyplate::protocol;

// The layout is byte 0 the report id, byte 1 the payload length, byte 2 the kind, byte 3 the
// button bits, then x and y as two 16-bit values; every byte after them stays 0.
Report MouseReport(uint8_t buttons, uint16_t x, uint16_t y) {
    Report report(kDriverOutputReportLength, 0);
    report[0] = kDriverReportId;
    report[1] = kDriverMouseLength;
    report[2] = kDriverMouseKind;
    report[3] = buttons;
    WriteU16(&report[4], x);
    WriteU16(&report[6], y);
    return report;
}

DriverContact Down(int identifier, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    // The identifier is narrowed to uint8_t, so an identifier above 255 wraps (256 becomes 0).
    return {kContactTouching, static_cast<uint8_t>(identifier), x, y, width, height};
}

// A lifted item carries zero width and height.
DriverContact Up(int identifier, uint16_t x, uint16_t y) {
    return {kContactLifted, static_cast<uint8_t>(identifier), x, y, 0, 0};
}

std::vector<Report> Burst(const std::vector<DriverContact>& items) {
    std::vector<Report> reports;
    // When kDriverContactsPerReport is ten, twelve items give two reports, with first at 0 and at
    // 10; no items give no reports at all.
    for (size_t first = 0; first < items.size(); first += kDriverContactsPerReport) {
        Report report(kDriverOutputReportLength, 0);
        report[0] = kDriverReportId;
        report[1] = kDriverContactLength;
        report[2] = kDriverContactKind;
        for (size_t i = first; i < items.size() && i < first + kDriverContactsPerReport; ++i) {
            // Each item takes 10 bytes starting at byte 3: status, identifier, then x, y, width
            // and height as 16-bit values.
            uint8_t* item = &report[3 + 10 * (i - first)];
            item[0] = items[i].status;
            item[1] = items[i].identifier;
            WriteU16(item + 2, items[i].x);
            WriteU16(item + 4, items[i].y);
            WriteU16(item + 6, items[i].width);
            WriteU16(item + 8, items[i].height);
        }
        // Byte 103 carries the burst's item count in the first report only and 0 in each
        // continuation.
        report[2 + 101] = static_cast<uint8_t>(first == 0 ? items.size() : 0);
        reports.push_back(report);
    }
    return reports;
}

Lines EventLines(const RecordingSink& sink, const std::string& device) {
    Lines lines;
    for (const RecordedEvent& event : sink.Events()) {
        if (event.device != device) continue;
        const std::string line = EventLine(event);
        // Each EventLine starts with the device name and ": ", which substr cuts off.
        lines.push_back(line.substr(device.size() + 2));
    }
    return lines;
}

Lines RecordedLines(const std::string& text, const std::string& device) {
    Lines lines;
    std::istringstream input(text);
    const std::string prefix = device + ": ";
    for (std::string line; std::getline(input, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
    return lines;
}

std::vector<ContactTrack> ReplayContacts(const Lines& lines) {
    std::vector<ContactTrack> tracks;
    std::map<int, size_t> active;                 // slot -> its track
    std::map<int, std::pair<int, int>> position;  // slot -> x, y
    // The slot carries over from line to line like the kernel's current slot, and it is 0 until an
    // ABS_MT_SLOT names one.
    int slot = 0;
    for (const std::string& line : lines) {
        std::istringstream fields(line);
        std::string type, code;
        int value = 0;
        if (!(fields >> type >> code >> value)) continue;
        if (code == "ABS_MT_SLOT") {
            slot = value;
        } else if (code == "ABS_MT_TRACKING_ID" && value >= 0) {
            tracks.push_back({slot, value, {}, false});
            active[slot] = tracks.size() - 1;
        } else if (code == "ABS_MT_TRACKING_ID" && active.count(slot)) {
            tracks[active[slot]].lifted = true;
            active.erase(slot);
        } else if (code == "ABS_MT_POSITION_X") {
            position[slot].first = value;
        } else if (code == "ABS_MT_POSITION_Y") {
            position[slot].second = value;
        } else if (code == "SYN_REPORT") {
            // Every SYN_REPORT appends the last known position of each open contact, moved or not.
            // Positions are kept per slot across contacts, so a new contact in a slot shows the
            // old x or y until its own arrive, and a coordinate never sent reads 0.
            for (const auto& [down, track] : active) tracks[track].positions.push_back(position[down]);
        }
    }
    return tracks;
}

}  // namespace skyplate::bridge::testing
