/*
 * Parses the virtual driver device's output reports into mouse or contact reports, and joins one
 * writer's contact reports into bursts. ParseDriverReport only checks and copies a single report.
 * ContactBurst carries the count of contacts still owed from one call to the next, so it must see
 * one writer's reports in order; Reset drops a burst in progress.
 */
#include "Protocol/DriverReports.h"

#include <algorithm>

#include "Protocol/ByteCodec.h"

namespace skyplate::protocol {

namespace {

constexpr size_t kPayloadOffset = 2;
// The burst count is the last byte of the 102-byte contact payload, after the kind byte and ten
// 10-byte items.
constexpr size_t kBurstCountOffset = 101;
constexpr size_t kItemLength = 10;

// Item layout: status, identifier, then x, y, width and height as 16-bit values.
DriverContact ReadContact(const uint8_t* item) {
    return {item[0], item[1], ReadU16(item + 2), ReadU16(item + 4), ReadU16(item + 6), ReadU16(item + 8)};
}

}  // namespace

std::optional<DriverReport> ParseDriverReport(const uint8_t* bytes, size_t length, std::string& problem) {
    if (bytes == nullptr || length < kPayloadOffset || bytes[0] != kDriverReportId) {
        problem = "report of " + std::to_string(length) + " bytes without report id 4";
        return std::nullopt;
    }
    const uint8_t payloadLength = bytes[1];
    const uint8_t* payload = bytes + kPayloadOffset;
    const size_t room = length - kPayloadOffset;
    DriverReport report;
    // The length byte must match the kind exactly and the given bytes must hold that much, so
    // trailing zero padding is accepted but a short buffer is not.
    if (payloadLength == kDriverMouseLength && room >= kDriverMouseLength && payload[0] == kDriverMouseKind) {
        report.kind = DriverReport::Kind::Mouse;
        report.mouse = {payload[1], ReadU16(payload + 2), ReadU16(payload + 4)};
        return report;
    }
    if (payloadLength == kDriverContactLength && room >= kDriverContactLength && payload[0] == kDriverContactKind) {
        report.kind = DriverReport::Kind::Contacts;
        for (size_t i = 0; i < report.items.size(); ++i) report.items[i] = ReadContact(payload + 1 + kItemLength * i);
        report.burstCount = payload[kBurstCountOffset];
        return report;
    }
    // With a length of exactly 2 there is no kind byte, so 0 is reported in its place.
    problem = "report with payload length " + std::to_string(payloadLength) + " and kind " +
              std::to_string(room > 0 ? payload[0] : 0) + " in " + std::to_string(length) + " bytes";
    return std::nullopt;
}

ContactBurst::Step ContactBurst::Add(const DriverReport& report) {
    Step step;
    if (report.kind != DriverReport::Kind::Contacts) return step;
    // A non-zero count restarts the tally even in mid-burst, and the earlier burst is flagged as
    // cut short.
    if (report.burstCount > 0) {
        step.cutShort = remaining_ > 0;
        remaining_ = report.burstCount;
    } else if (remaining_ == 0) {
        return step;
    }
    // For a count of 13, the first report takes 10 items and leaves 3; the next report with count
    // 0 takes 3 and completes the burst, and its other 7 places are ignored.
    const int items = std::min(remaining_, kDriverContactsPerReport);
    step.items.assign(report.items.begin(), report.items.begin() + items);
    remaining_ -= items;
    step.complete = remaining_ == 0;
    return step;
}

}  // namespace skyplate::protocol
