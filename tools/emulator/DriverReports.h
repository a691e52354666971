#pragma once
// Decoding of the output reports that the service writes to the virtual driver device: mouse reports
// and multi-touch contact reports, turned into one readable line each (formats in the README).
//
// Contact reports come in bursts: the first report of a burst carries the number of contacts of the
// whole burst, further reports carry 0 and the rest of the contacts, ten per report. The decoder keeps
// that count between reports. Not thread-safe; the driver device calls it from its one thread.
#include <cstdint>
#include <string>
#include <vector>

namespace skyplate::emulator {

class DriverReportDecoder {
public:
    static constexpr uint8_t kReportId = 4;
    static constexpr uint8_t kMouseLength = 7;
    static constexpr uint8_t kContactLength = 102;
    static constexpr uint8_t kMouseKind = 3;
    static constexpr uint8_t kContactKind = 1;
    static constexpr int kItemsPerReport = 10;

    // The line for one report; false with the reason when the report is malformed (nothing changes).
    bool Decode(const std::vector<uint8_t>& report, std::string& line, std::string& problem);

private:
    std::string MouseLine(const uint8_t* payload) const;
    std::string ContactLine(const uint8_t* payload);

    int burstRemaining_ = 0;  // contacts of the current burst not yet seen
};

}  // namespace skyplate::emulator
