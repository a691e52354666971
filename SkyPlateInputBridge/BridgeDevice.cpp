/*
 * Wraps the report translator in a socket device. MakeDevices creates the output devices, and
 * Listen installs handlers that pass each incoming report or disconnection to the translator, then
 * opens the socket. CheckSilence is polled to release silent holders, and Stop tears everything
 * down. The handlers run on the device's thread, so every translator call from any thread is made
 * under lock_. If Listen came before MakeDevices, mouse reports arriving before the pointer exists
 * would be ignored by the translator.
 */
#include "SkyPlateInputBridge/BridgeDevice.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Protocol/DriverReports.h"
#include "ZelSource/platform/clock.h"
#include "ZelSource/platform/hid.h"

namespace skyplate::bridge {

BridgeDevice::BridgeDevice(EventSink& sink, ReportTranslator::Options options, ReportTranslator::LogLine log)
    : translator_(sink, std::move(options), std::move(log)) {}

hidsock::Descriptor BridgeDevice::Descriptor() {
    hidsock::Descriptor descriptor;
    descriptor.product = ZelSource::kHidProductDriver;
    descriptor.inputReport = 64;  // it sends nothing; the length is a frame's
    descriptor.outputReport = protocol::kDriverOutputReportLength;
    descriptor.manufacturer = "SkyPlate";
    descriptor.productName = "SkyPlate input bridge";
    return descriptor;
}

bool BridgeDevice::MakeDevices() {
    std::lock_guard<std::mutex> guard(lock_);
    return translator_.Start();
}

bool BridgeDevice::Listen(const std::string& socketPath, std::string& error) {
    device_.SetConnectionHandlers(
        [this](int writer, const std::vector<uint8_t>& report) {
            // Runs on the device's thread. The tick stamp is what the silence check later measures
            // from.
            std::lock_guard<std::mutex> guard(lock_);
            translator_.OnReport(writer, report.data(), report.size(), ZelSource::ZelTickCount());
        },
        [this](int writer) {
            std::lock_guard<std::mutex> guard(lock_);
            translator_.OnDisconnected(writer);
        });
    // Reports become the desktop's input: only the socket's owner (root, as the service is) may write them.
    const mode_t previous = umask(0077);
    const bool listening = device_.Listen(socketPath, Descriptor());
    // errno is read before umask is called again, so the message describes the failed Listen.
    const int saved = errno;
    // The previous mask is restored so that files the process creates later keep their usual
    // permissions.
    umask(previous);
    if (!listening) {
        error = "cannot listen on \"" + socketPath + "\": " + std::strerror(saved);
        return false;
    }
    // Only a successful Listen marks the device started, so Stop does nothing after a failed one.
    started_ = true;
    return true;
}

void BridgeDevice::CheckSilence() {
    std::lock_guard<std::mutex> guard(lock_);
    translator_.LiftSilent(ZelSource::ZelTickCount());
}

void BridgeDevice::Stop() {
    // Makes a second Stop, such as the destructor's after an explicit one, do nothing.
    if (!started_) return;
    started_ = false;
    device_.PullOut();
    // The lock is taken only for the translator, after the socket is pulled out.
    std::lock_guard<std::mutex> guard(lock_);
    translator_.LiftAll();
}

}  // namespace skyplate::bridge
