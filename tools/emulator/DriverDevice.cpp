/*
 * Opens the output, registers the report handler and starts listening on the device socket. Each
 * report arrives on the device's thread and is decoded under lock_. It is then kept in memory and
 * written to the output as one line. Lines, ClearLines and Ignored read that same state under the
 * same lock, so they can be called from any thread.
 */
#include "tools/emulator/DriverDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/emulator/EmulatorLog.h"

namespace skyplate::emulator {

namespace {
constexpr size_t kMaxKeptLines = 100000;
}

DriverDevice::DriverDevice(std::string socketPath, std::string outputPath)
    : socketPath_(std::move(socketPath)), outputPath_(std::move(outputPath)) {}

DriverDevice::~DriverDevice() { Stop(); }

bool DriverDevice::Start(std::string& error) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // "-" selects standard output; otherwise the file is created if needed and appended to.
        output_ = outputPath_ == "-" ? STDOUT_FILENO
                                     : open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (output_ < 0) {
            error = "cannot open driver output \"" + outputPath_ + "\": " + std::strerror(errno);
            return false;
        }
    }
    hidsock::Descriptor descriptor;
    descriptor.product = 0x1002;
    descriptor.inputReport = 64;
    descriptor.outputReport = kOutputReportLength;
    descriptor.manufacturer = "SkyPlate";
    descriptor.productName = "SkyPlate virtual driver device emulator";
    // The handler is set before Listen, so no report can arrive without it.
    device_.SetOutputHandler([this](const std::vector<uint8_t>& report) { OnOutputReport(report); });
    if (!device_.Listen(socketPath_, descriptor)) {
        error = "cannot listen on \"" + socketPath_ + "\": " + std::strerror(errno);
        return false;
    }
    LogInfo("driver", "plugged in at " + socketPath_);
    return true;
}

void DriverDevice::Stop() {
    // The device is pulled out before the output is closed; standard output is never closed.
    device_.PullOut();
    std::lock_guard<std::mutex> guard(lock_);
    if (output_ >= 0 && output_ != STDOUT_FILENO) close(output_);
    output_ = -1;
}

void DriverDevice::OnOutputReport(const std::vector<uint8_t>& report) {
    std::lock_guard<std::mutex> guard(lock_);
    std::string line, problem;
    if (!decoder_.Decode(report, line, problem)) {
        // A report that fails to decode is counted and logged but neither kept nor written.
        ++ignored_;
        LogInfo("driver", "ignored: " + problem);
        return;
    }
    // Past the cap, lines are still written to the output, only no longer kept in memory.
    if (lines_.size() < kMaxKeptLines) lines_.push_back(line);
    if (output_ >= 0) {
        const std::string text = line + "\n";
        // A failed write is only logged; the line has already been kept.
        if (write(output_, text.data(), text.size()) < 0)
            LogProblem("driver", std::string("output: ") + std::strerror(errno));
    }
}

std::vector<std::string> DriverDevice::Lines() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
}

void DriverDevice::ClearLines() {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.clear();
}

int DriverDevice::Ignored() {
    std::lock_guard<std::mutex> guard(lock_);
    return ignored_;
}

}  // namespace skyplate::emulator
