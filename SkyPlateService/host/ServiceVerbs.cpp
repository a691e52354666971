/*
 * Runs the command-line verbs. RunVerb compares the first argument with a table of four service
 * manager operations and then with the remaining verbs, and returns the exit code of the first
 * match. The manager verbs log success as information and failure with the last error. The device
 * verbs open the frame through HID and either ask it for its configuration block or pass a
 * numbered command on.
 */
#include "SkyPlateService/host/ServiceVerbs.h"

#include <cstdlib>
#include <optional>

#include "Protocol/ConfigBlock.h"
#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/command/DeviceCommand.h"
#include "SkyPlateService/device/ZelHIDServer.h"
#include "SkyPlateService/engine/FrameRequests.h"
#include "SkyPlateService/host/ServiceControl.h"
#include "SkyPlateService/host/ServiceNames.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/clock.h"
#include "ZelSource/platform/hid.h"

namespace skyplate::service::host {

using engine::AskBlock;

namespace {
constexpr size_t kDeviceCommandLeastArguments = 3;  // program, verb, command number
constexpr size_t kDeviceCommandWithParameter = 4;   // ... and the parameter
constexpr int kInstallAndStartAttempts = 2;

// The four verbs that run one service manager operation and log its outcome.
struct ManagerVerb {
    const char* verb;
    bool (*operation)();
    const wchar_t* successLine;
    const wchar_t* failureLine;
    uint32_t failureCode;
};

// Searched in order by exact, case-sensitive comparison; a verb not found here falls through to
// the checks in RunVerb.
const ManagerVerb kManagerVerbs[] = {
    {"/Install", InstallService, L"Install service %ls success", L"Install service %ls failed",
     EXIT_CODE_INSTALL_FAILED},
    {"/Uninstall", UninstallService, L"Uninstall service %ls success", L"Uninstall service %ls failed",
     EXIT_CODE_UNINSTALL_FAILED},
    {"/Start", StartInstalledService, L"Start service %ls success", L"Start service %ls failed",
     EXIT_CODE_START_FAILED},
    {"/Stop", StopInstalledService, L"Stop service %ls success", L"Stop service %ls failed", EXIT_CODE_STOP_FAILED},
};

uint32_t RunManagerVerb(const ManagerVerb& verb) {
    // A success is information; only a failure is an exception, with the error that caused it.
    if (verb.operation()) {
        ZEL_INFO(verb.successLine, kServiceNameWide);
        return EXIT_CODE_SUCCESS;
    }
    ZEL_EXCEPTION_ERR(verb.failureLine, kServiceNameWide);
    return verb.failureCode;
}

// _wtoi: leading blanks, a sign and digits; text that is no number gives 0.
int CommandNumber(const std::string& text) { return std::atoi(text.c_str()); }
}  // namespace

std::optional<uint32_t> RunVerb(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return std::nullopt;
    const std::string& verb = arguments[1];
    for (const ManagerVerb& managerVerb : kManagerVerbs) {
        if (verb == managerVerb.verb) return RunManagerVerb(managerVerb);
    }
    if (verb == "/InstallAndStart") return InstallAndStart();
    // With fewer than three arguments "/DeviceCommand" matches nothing, RunVerb returns none, and
    // the entry treats it as an unknown argument.
    if (verb == "/DeviceCommand" && arguments.size() >= kDeviceCommandLeastArguments) return DeviceCommand(arguments);
    if (verb == "/GetVChip") return GetVChip();
    // "/CheckFiles" does nothing beyond reaching this point and returns success.
    if (verb == "/CheckFiles") return EXIT_CODE_SUCCESS;
    return std::nullopt;
}

uint32_t InstallAndStart() {
    if (!InstallService()) return EXIT_CODE_INSTALL_FAILED;
    bool started = false;
    // Each attempt sleeps 1000 ms first, so a service that fails both attempts takes about 2 s in
    // all before the failure.
    for (int attempt = 0; attempt < kInstallAndStartAttempts && !started; ++attempt) {
        ZelSource::ZelSleep(kInstallAndStartPauseMs);
        started = StartInstalledService();
    }
    if (started) {
        ZEL_INFO(L"Install_Start service %ls success", kServiceNameWide);
        return EXIT_CODE_SUCCESS;
    }
    ZEL_INFO(L"Install_Start %ls failed", kServiceNameWide);
    // A failed start after a good install reports the stop code, 0x2000004, which ends the process
    // with status 204.
    return EXIT_CODE_STOP_FAILED;
}

uint32_t GetVChip() {
    uint32_t exitCode = EXIT_CODE_NO_VCHIP;
    unsigned version = 0;
    std::vector<std::string> paths;
    if (ZelSource::FindDevicePaths(ZelSource::kHidProductFrame, paths)) {
        ZelSource::ZelHIDServer server;
        // Only the first path found is used when several frames are present; Close runs whether or
        // not Open succeeded.
        if (server.Open(paths.front())) {
            std::optional<protocol::ConfigBlock> config =
                AskBlock<protocol::ConfigBlock>(server, protocol::PACKET_IDEN_GET_CONFIG);
            if (config) {
                version = config->firmwareVersion;
                // The version itself becomes the exit code, so ProcessExitStatus keeps only its
                // low 8 bits.
                exitCode = version;
            }
        }
        server.Close();
    }
    ZEL_DEBUG(L"SkyPlate Version %u", version);
    return exitCode;
}

uint32_t DeviceCommand(const std::vector<std::string>& arguments) {
    // Example: "12" gives 12, "7x" gives 7, and "x" gives 0.
    const int command = CommandNumber(arguments[2]);
    // The parameter only when exactly one follows the number; more arguments pass an empty one.
    const char* parameter = arguments.size() == kDeviceCommandWithParameter ? arguments[3].c_str() : nullptr;
    command::RunDeviceCommand(command, parameter);
    return EXIT_CODE_SUCCESS;
}

}  // namespace skyplate::service::host
