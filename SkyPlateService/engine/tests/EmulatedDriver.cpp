#include "SkyPlateService/engine/tests/EmulatedDriver.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace skyplate::testing {

namespace {
int U16(const EmulatedDriver::Report& report, size_t at) { return report[at] | (report[at + 1] << 8); }
}  // namespace

EmulatedDriver::EmulatedDriver(std::string socketPath, int outputReportLength)
    : path_(std::move(socketPath)), outputReportLength_(outputReportLength) {
    device_.SetOutputHandler([this](const Report& report) {
        std::lock_guard<std::mutex> guard(mutex_);
        reports_.push_back(report);
    });
}

bool EmulatedDriver::PlugIn() {
    hidsock::Descriptor descriptor;
    descriptor.product = 0x1002;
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

bool EmulatedDriver::WaitForReports(size_t count, unsigned timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Reports().size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<MouseReport> EmulatedDriver::MouseReports() const {
    std::vector<MouseReport> mouse;
    for (const Report& r : Reports())
        if (r.size() > 10 && r[0] == 4 && r[1] == 7 && r[2] == 3) mouse.push_back({r[3], U16(r, 4), U16(r, 6)});
    return mouse;
}

std::vector<ContactReport> EmulatedDriver::ContactReports() const {
    std::vector<ContactReport> contacts;
    int remaining = 0;  // items of the burst still to come
    for (const Report& r : Reports()) {
        if (r.size() <= 105 || r[0] != 4 || r[1] != 102 || r[2] != 1) continue;
        ContactReport report{{}, r[2 + 101]};
        if (report.count > 0) remaining = report.count;
        const int items = std::min(remaining, 10);
        for (int i = 0; i < items; ++i) {
            const size_t at = 2 + 1 + 10 * static_cast<size_t>(i);
            report.items.push_back({r[at], r[at + 1], U16(r, at + 2), U16(r, at + 4), U16(r, at + 6), U16(r, at + 8)});
        }
        remaining -= items;
        contacts.push_back(report);
    }
    return contacts;
}

}  // namespace skyplate::testing
