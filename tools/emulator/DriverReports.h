#pragma once
// The emulated driver device's readable form of the service's output reports: one line per report
// (formats in the README). The report layout and the burst rule are the protocol's (DriverReports in the
// protocol folder). Not thread-safe; the driver device calls it from its one thread.
#include <cstdint>
#include <string>
#include <vector>

#include "Protocol/DriverReports.h"

namespace skyplate::emulator {

class DriverReportDecoder {
public:
    // The line for one report; false with the reason when the report is malformed (nothing changes).
    bool Decode(const std::vector<uint8_t>& report, std::string& line, std::string& problem);

private:
    protocol::ContactBurst burst_;
};

}  // namespace skyplate::emulator
