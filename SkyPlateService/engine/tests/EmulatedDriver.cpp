/*
 * Emulates the driver device on a HIDSOCK socket. The output handler installed by the constructor
 * appends each written report to reports_ under mutex_, and every accessor works on a locked copy.
 * Decoding passes each stored report through ParseDriverReport and drops those it rejects. For
 * contact reports, a single ContactBurst carries the first report's count across the reports that
 * follow it. PlugIn must succeed before the host can write anything to be kept.
 */
#include "SkyPlateService/engine/tests/EmulatedDriver.h"

#include <chrono>
#include <thread>

namespace skyplate::service::engine::testing {

EmulatedDriver::EmulatedDriver(std::string socketPath, int outputReportLength)
    : path_(std::move(socketPath)), outputReportLength_(outputReportLength) {
    // The handler can run on a thread other than the test's, which is why each push happens under
    // the lock.
    device_.SetOutputHandler([this](const Report& report) {
        std::lock_guard<std::mutex> guard(mutex_);
        reports_.push_back(report);
    });
}

bool EmulatedDriver::PlugIn() {
    hidsock::Descriptor descriptor;
    descriptor.product = 0x1002;
    // The length is set by the caller, so a test can offer output reports too short for
    // ZelTouch::SendPayload, which then sends nothing.
    descriptor.outputReport = outputReportLength_;
    descriptor.productName = "Emulated Driver Device";
    return device_.Listen(path_, descriptor);
}

std::vector<EmulatedDriver::Report> EmulatedDriver::Reports() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return reports_;
}

void EmulatedDriver::Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    reports_.clear();
}

// Polls every 2 ms. It returns false once the deadline passes with fewer reports, and returns true
// at once when count is 0.
bool EmulatedDriver::WaitForReports(size_t count, unsigned timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Reports().size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<protocol::DriverReport> EmulatedDriver::Decoded() const {
    std::vector<protocol::DriverReport> decoded;
    std::string problem;
    for (const Report& r : Reports())
        if (auto report = protocol::ParseDriverReport(r.data(), r.size(), problem)) decoded.push_back(*report);
    return decoded;
}

std::vector<MouseReport> EmulatedDriver::MouseReports() const {
    std::vector<MouseReport> mouse;
    for (const protocol::DriverReport& r : Decoded())
        if (r.kind == protocol::DriverReport::Kind::Mouse) mouse.push_back({r.mouse.buttons, r.mouse.x, r.mouse.y});
    return mouse;
}

std::vector<ContactReport> EmulatedDriver::ContactReports() const {
    std::vector<ContactReport> contacts;
    // One burst is shared across all contact reports in order. Because of this, a later report's
    // items are limited by the count from the first report of its burst.
    protocol::ContactBurst burst;
    for (const protocol::DriverReport& r : Decoded()) {
        if (r.kind != protocol::DriverReport::Kind::Contacts) continue;
        // count keeps the report's own byte 101, which is 0 in every report of a burst except the
        // first.
        ContactReport report{{}, r.burstCount};
        for (const protocol::DriverContact& c : burst.Add(r).items)
            report.items.push_back({c.status, c.identifier, c.x, c.y, c.width, c.height});
        contacts.push_back(report);
    }
    return contacts;
}

}  // namespace skyplate::service::engine::testing
