// SkyPlateInputBridge: the virtual driver device (HID product 0x1002) on Linux. It listens as a HIDSOCK
// device where the service looks for devices and turns the service's mouse and contact reports into
// uinput devices, so that the frame drives the desktop's pointer and gives applications multi-touch.
//
// Exit status: 0 after SIGTERM or SIGINT, 1 for a bad command line or a socket it cannot make, 2 when
// uinput cannot be used (the unit does not restart it for that; the service keeps its network outputs).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "SkyPlateInputBridge/BridgeDevice.h"
#include "SkyPlateInputBridge/BridgeOptions.h"
#include "SkyPlateInputBridge/RecordingSink.h"
#include "SkyPlateInputBridge/UinputSink.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/service_manager.h"

namespace {

using namespace skyplate::bridge;

constexpr int kExitBadSetup = 1;
constexpr int kExitNoUinput = 2;
constexpr long kSilenceCheckMs = 25;  // how often silent writers are looked at

void Log(const std::string& line) { ZEL_INFO(L"%s", line.c_str()); }

// The sink the options ask for; nullptr with the exit status when there is none.
std::unique_ptr<EventSink> MakeSink(const BridgeOptions& options, int& recordFd, int& status) {
    if (!options.record.empty()) {
        recordFd = options.record == "-"
                       ? STDOUT_FILENO
                       : open(options.record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (recordFd < 0) {
            ZEL_EXCEPTION(L"Cannot open \"%s\" to record events: %s", options.record.c_str(), std::strerror(errno));
            status = kExitBadSetup;
            return nullptr;
        }
        return std::make_unique<RecordingSink>(recordFd, 0);  // the file is the record: none kept in memory
    }
    auto sink = std::make_unique<UinputSink>(options.uinput);
    std::string error;
    if (!sink->Available(error)) {
        ZEL_EXCEPTION(L"No input devices: %s; the frames reach only the network outputs", error.c_str());
        status = kExitNoUinput;
        return nullptr;
    }
    return sink;
}

// Waits for SIGTERM or SIGINT, looking at silent writers meanwhile.
void WaitForStop(const sigset_t& stopSignals, BridgeDevice& device) {
    const timespec slice{0, kSilenceCheckMs * 1000000L};
    for (;;) {
        const int signal = sigtimedwait(&stopSignals, nullptr, &slice);
        if (signal == SIGTERM || signal == SIGINT) return;
        device.CheckSilence();
    }
}

}  // namespace

int main(int argc, char** argv) {
    ZelSource::ConfigureProgramLog(L"InputBridge : ");
    BridgeOptions options;
    std::string error;
    if (!ParseBridgeOptions({argv + 1, argv + argc}, options, error)) {
        ZEL_EXCEPTION(L"%s", error.c_str());
        std::fputs(kBridgeUsage, stderr);
        return kExitBadSetup;
    }
    // The main thread alone takes the stop signals; the device's thread starts with them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    int recordFd = -1, status = 0;
    std::unique_ptr<EventSink> sink = MakeSink(options, recordFd, status);
    if (!sink) return status;
    // Under systemd the unit makes the folder; started by hand, the bridge makes it (and its parents).
    std::error_code made;
    std::filesystem::create_directories(options.folder, made);
    if (made) {
        ZEL_EXCEPTION(L"Cannot make the device folder \"%s\": %s", options.folder.c_str(), made.message().c_str());
        return kExitBadSetup;
    }
    const std::string socketPath = options.folder + "/" + options.name;
    BridgeDevice device(*sink, options.translation, Log);
    if (!device.MakeDevices()) return options.record.empty() ? kExitNoUinput : kExitBadSetup;
    if (!device.Listen(socketPath, error)) {
        ZEL_EXCEPTION(L"%s", error.c_str());
        return kExitBadSetup;
    }
    ZEL_INFO(L"Driver device at %s, input through %s", socketPath.c_str(),
             options.record.empty() ? options.uinput.c_str() : options.record.c_str());
    ZelSource::NotifyServiceManager("READY=1");

    WaitForStop(stopSignals, device);
    ZelSource::NotifyServiceManager("STOPPING=1");
    device.Stop();
    if (recordFd >= 0 && recordFd != STDOUT_FILENO) close(recordFd);
    ZEL_INFO(L"Stopped");
    return 0;
}
