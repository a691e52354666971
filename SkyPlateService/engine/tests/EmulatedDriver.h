#pragma once
// The virtual driver device (product 0x1002) emulated on a HIDSOCK socket: it keeps every output report
// the host writes, and reads them back as mouse and contact payloads.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Protocol/DriverReports.h"
#include "tools/hidsock/HidSockDevice.h"

namespace skyplate::service::engine::testing {

struct MouseReport {
    int buttons;
    int x;
    int y;
    bool operator==(const MouseReport& other) const { return buttons == other.buttons && x == other.x && y == other.y; }
};

struct ContactItem {
    int status;
    int identifier;
    int x, y, width, height;
};

struct ContactReport {
    std::vector<ContactItem> items;  // the items up to the report's own count or ten
    int count;                       // byte 101
};

class EmulatedDriver {
public:
    using Report = std::vector<uint8_t>;

    EmulatedDriver(std::string socketPath, int outputReportLength);
    bool PlugIn();
    void PullOut() { device_.PullOut(); }

    std::vector<Report> Reports() const;
    void Clear();
    bool WaitForReports(size_t count, unsigned timeoutMs = 2000) const;

    // The reports of one kind (byte 2 of the report: 3 mouse, 1 contacts), decoded. A contact report holds
    // the items that the count of its burst's first report leaves for it, as the receiver reads them.
    std::vector<MouseReport> MouseReports() const;
    std::vector<ContactReport> ContactReports() const;

private:
    std::vector<protocol::DriverReport> Decoded() const;  // the reports the driver decoder takes

    std::string path_;
    int outputReportLength_;
    hidsock::Device device_;
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

}  // namespace skyplate::service::engine::testing
