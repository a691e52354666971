#include "tools/emulator/DriverReports.h"

#include <algorithm>

#include "SkyPlateService/device/protocol/ByteCodec.h"

namespace skyplate::emulator {

using protocol::ReadU16;

namespace {

constexpr size_t kPayloadOffset = 2;
constexpr size_t kContactCountOffset = 101;
constexpr size_t kItemLength = 10;

std::string ButtonsText(uint8_t buttons) {
    const bool left = buttons & 1, right = buttons & 2;
    if (left && right) return "left+right";
    if (left) return "left";
    if (right) return "right";
    return "none";
}

std::string StatusText(uint8_t status) {
    if (status == 7) return "down";
    if (status == 4) return "up";
    return "status" + std::to_string(status);
}

}  // namespace

bool DriverReportDecoder::Decode(const std::vector<uint8_t>& report, std::string& line, std::string& problem) {
    if (report.size() < kPayloadOffset || report[0] != kReportId) {
        problem = "report of " + std::to_string(report.size()) + " bytes without report id 4";
        return false;
    }
    const uint8_t length = report[1];
    const uint8_t* payload = report.data() + kPayloadOffset;
    const size_t room = report.size() - kPayloadOffset;
    if (length == kMouseLength && room >= kMouseLength && payload[0] == kMouseKind) {
        line = MouseLine(payload);
        return true;
    }
    if (length == kContactLength && room >= kContactLength && payload[0] == kContactKind) {
        line = ContactLine(payload);
        return true;
    }
    problem = "report with payload length " + std::to_string(length) + " and kind " +
              std::to_string(room > 0 ? payload[0] : 0) + " in " + std::to_string(report.size()) + " bytes";
    return false;
}

std::string DriverReportDecoder::MouseLine(const uint8_t* payload) const {
    return "mouse buttons=" + ButtonsText(payload[1]) + " x=" + std::to_string(ReadU16(payload + 2)) +
           " y=" + std::to_string(ReadU16(payload + 4));
}

std::string DriverReportDecoder::ContactLine(const uint8_t* payload) {
    const int count = payload[kContactCountOffset];
    // A non-zero count starts a burst; a zero count continues the one in progress.
    if (count > 0) burstRemaining_ = count;
    const int items = std::min(burstRemaining_, kItemsPerReport);
    burstRemaining_ -= items;
    std::string line = "contacts count=" + std::to_string(count);
    for (int i = 0; i < items; ++i) {
        const uint8_t* item = payload + 1 + kItemLength * i;
        line += " " + StatusText(item[0]) + ":" + std::to_string(item[1]) + ":" + std::to_string(ReadU16(item + 2)) +
                ":" + std::to_string(ReadU16(item + 4)) + ":" + std::to_string(ReadU16(item + 6)) + ":" +
                std::to_string(ReadU16(item + 8));
    }
    return line;
}

}  // namespace skyplate::emulator
