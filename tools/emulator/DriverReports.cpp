/*
 * Turns one driver output report into a text line. ParseDriverReport validates the bytes and fills
 * problem on failure. A mouse report becomes its line at once. A contact report goes through the
 * decoder's burst accumulator, and the contacts it returns are listed after the report's burst
 * count.
 */
#include "tools/emulator/DriverReports.h"

namespace skyplate::emulator {

using protocol::DriverContact;
using protocol::DriverReport;

namespace {

std::string ButtonsText(uint8_t buttons) {
    const bool left = buttons & protocol::kMouseLeftButton, right = buttons & protocol::kMouseRightButton;
    if (left && right) return "left+right";
    if (left) return "left";
    if (right) return "right";
    // Neither button flag is set.
    return "none";
}

std::string StatusText(uint8_t status) {
    if (status == protocol::kContactTouching) return "down";
    if (status == protocol::kContactLifted) return "up";
    // Unknown status values are shown by number: 7 becomes "status7".
    return "status" + std::to_string(status);
}

std::string ContactText(const DriverContact& contact) {
    return StatusText(contact.status) + ":" + std::to_string(contact.identifier) + ":" + std::to_string(contact.x) +
           ":" + std::to_string(contact.y) + ":" + std::to_string(contact.width) + ":" + std::to_string(contact.height);
}

}  // namespace

bool DriverReportDecoder::Decode(const std::vector<uint8_t>& bytes, std::string& line, std::string& problem) {
    const std::optional<DriverReport> report = protocol::ParseDriverReport(bytes.data(), bytes.size(), problem);
    if (!report) return false;
    if (report->kind == DriverReport::Kind::Mouse) {
        line = "mouse buttons=" + ButtonsText(report->mouse.buttons) + " x=" + std::to_string(report->mouse.x) +
               " y=" + std::to_string(report->mouse.y);
        return true;
    }
    line = "contacts count=" + std::to_string(report->burstCount);
    // Lists the contacts the burst accumulator returns for this report, which need not be the
    // report's own contacts.
    for (const DriverContact& contact : burst_.Add(*report).items) line += " " + ContactText(contact);
    return true;
}

}  // namespace skyplate::emulator
