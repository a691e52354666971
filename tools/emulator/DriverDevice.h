#pragma once
// The virtual driver device (product 0x1002) on a HIDSOCK socket: it takes the service's mouse and
// contact reports and writes one readable line per report to its output (a file or standard output).
// Malformed reports are logged and dropped.
//
// Threads: reports arrive on the HIDSOCK device's thread; Lines may be read from any thread.
#include <mutex>
#include <string>
#include <vector>

#include "tools/emulator/DriverReports.h"
#include "tools/hidsock/HidSockDevice.h"

namespace skyplate::emulator {

class DriverDevice {
public:
    static constexpr int kOutputReportLength = protocol::kDriverOutputReportLength;

    DriverDevice(std::string socketPath, std::string outputPath);  // outputPath "-" = standard output
    ~DriverDevice();
    DriverDevice(const DriverDevice&) = delete;
    DriverDevice& operator=(const DriverDevice&) = delete;

    bool Start(std::string& error);
    void Stop();
    const std::string& SocketPath() const { return socketPath_; }

    std::vector<std::string> Lines();  // every decoded line so far
    void ClearLines();
    int Ignored();  // malformed reports so far

private:
    void OnOutputReport(const std::vector<uint8_t>& report);

    const std::string socketPath_;
    const std::string outputPath_;
    hidsock::Device device_;
    std::mutex lock_;  // everything below
    DriverReportDecoder decoder_;
    int output_ = -1;  // written one whole line per write, so lines never mix with other output
    std::vector<std::string> lines_;
    int ignored_ = 0;
};

}  // namespace skyplate::emulator
