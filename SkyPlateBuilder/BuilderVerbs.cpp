#include "SkyPlateBuilder/BuilderVerbs.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "SkyPlateBuilder/BuilderCommands.h"
#include "SkyPlateBuilder/HealthVerb.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelPath.h"
#include "ZelSource/ZelText.h"
#include "ZelSource/config/ZelConfigFileLock.h"
#include "ZelSource/config/ZelXmlDocument.h"
#include "ZelSource/platform/clock.h"
#include "ZelSource/platform/process.h"

namespace skyplate::builder {

using namespace ZelSource;

namespace {
constexpr unsigned kPauseBeforeStoppingService = 1000;  // ms for the old service to go down by itself
constexpr unsigned long kLongestStartDelay = 3600000;   // ms; a longer delay is a mistake, not a wish
constexpr unsigned kConfigurationLockWaitMs = 2000;     // another writer holds it for milliseconds

bool Succeeded(uint32_t exitCode) { return exitCode == 0 || exitCode == 1; }

// Removes the installed service and stops a service process that is still running outside the service
// manager. The service the manager runs (a packaged unit, or one /InstallAndStart made) was stopped by
// "/Uninstall" or is the manager's to stop: a kill would only make the manager restart it.
void RemoveService(const wchar_t* informationLine, unsigned pauseMs) {
    RunHidden(BuilderCommands::RemoveService());  // fails harmlessly when none is installed
    ZEL_INFO(L"%ls", informationLine);
    if (pauseMs) ZelSleep(pauseMs);
    const int killed = KillProcessByName(L"SkyPlateService.exe", "SkyPlateService.service");
    if (killed == KILL_PROCESS_NOT_FOUND)
        ZEL_DEBUG(L"No SkyPlateService process left to stop");
    else if (killed != KILL_PROCESS_DONE)
        ZEL_EXCEPTION(L"Failed to kill SkyPlateService");
}

// A service program that cannot be started has not installed anything: that is a failure, not an exit code 0.
int InstallAndStartService() {
    uint32_t exitCode = 0;
    if (!RunHiddenAndWait(BuilderCommands::InstallAndStartService(), exitCode)) {
        ZEL_EXCEPTION_ERR(L"SkyPlateService could not be started");
        ZEL_EXCEPTION(L"Update or install driver failed");
        return 0;
    }
    if (!Succeeded(exitCode)) {
        ZEL_EXCEPTION(L"Update or install driver failed");
        return static_cast<int>(exitCode);
    }
    return 1;
}

std::wstring Wide(const std::string& text) { return ZelUtf8ToWide(text); }

// Decimal milliseconds, nothing else.
bool ParseDelay(const std::string& text, unsigned long& delay) {
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    delay = std::stoul(text);
    return delay <= kLongestStartDelay;
}
}  // namespace

int AutoInstall() {
    ZEL_INFO(L"Running with AutoInstaller");
    const bool system64Bit = IsSystem64Bit();
    ZEL_INFO(system64Bit ? L"Installing 64Bit Driver" : L"Installing 32Bit Driver");
    const BuilderCommands commands(DriverFolder(system64Bit));

    std::wstring driverCommand;
    uint32_t found = RunHidden(commands.FindDriver());
    if (found == kDevconNoMatch) {
        ZEL_INFO(L"Driver not found");
        driverCommand = commands.InstallDriver();
    } else if (found == kDevconMatch) {
        ZEL_DEBUG(L"Driver found ");
        driverCommand = commands.UpdateDriver();
    } else {
        ZEL_EXCEPTION(L"Device unknown return value");
        return 0;
    }
    uint32_t driverResult = RunHidden(driverCommand);
    if (!Succeeded(driverResult)) {
        ZEL_EXCEPTION(L"Update or install driver failed");
        return static_cast<int>(driverResult);
    }
    RemoveService(L"Installing the SkyPlateService", kPauseBeforeStoppingService);
    return InstallAndStartService();
}

int AutoUninstall() {
    ZEL_INFO(L"Running with AutoUninstaller");
    RemoveService(L"Uninstalling the SkyPlateService", 0);
    const bool system64Bit = IsSystem64Bit();
    ZEL_INFO(system64Bit ? L"Uninstalling 64Bit Driver " : L"Uninstalling 32Bit Driver");
    const BuilderCommands commands(DriverFolder(system64Bit));
    if (RunHidden(commands.FindUsbDevice()) == kDevconMatch) {
        RunHidden(commands.RemoveUsbDevice());
        RunHidden(commands.Rescan());
    } else {
        ZEL_EXCEPTION(L"Device not found");
    }
    return 1;
}

int SetConfig(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return 0;
    const std::string& key = arguments[0];
    const std::string& value = arguments[1];
    ZEL_INFO(L"Setting cfg %ls - %ls", Wide(key).c_str(), Wide(value).c_str());

    const std::string fileName = ZelResolvePath("Configuration.xml", false);
    struct stat info {};
    if (stat(fileName.c_str(), &info) != 0) {  // a missing file is not created here, nor its lock
        ZEL_EXCEPTION_ERR(L"Loading %ls failed", Wide(fileName).c_str());
        return 0;
    }
    // The service writes what it set into the file under the same lock: neither undoes the other. Writing
    // without it could undo another writer's save, so a lock that cannot be had is an error.
    ZelConfigFileLock lock(fileName, kConfigurationLockWaitMs);
    if (!lock.Held()) {
        ZEL_EXCEPTION(L"Setting cfg %ls refused: the lock of %ls was not taken, nothing written", Wide(key).c_str(),
                      Wide(fileName).c_str());
        return 0;
    }
    ZelXmlDocument document;
    if (!document.Load(fileName)) {
        ZEL_EXCEPTION(L"Loading %ls failed (%ls)", Wide(fileName).c_str(), Wide(document.LastLoadError()).c_str());
        return 0;
    }
    // The key comes from an installer's command line: a name that cannot be an element, or a path of more
    // than 16 components, is refused (logged).
    if (document.SetString("Configuration:" + key, ZelText(Wide(value)), 0) < 0) return 0;
    return document.Save(fileName) ? 1 : 0;
}

int StartService(const std::vector<std::string>& arguments) {
    unsigned long delay = 0;
    if (!arguments.empty() && !ParseDelay(arguments[0], delay)) {
        ZEL_EXCEPTION(L"Invalid delay [%ls], expected 0 to %lu milliseconds", Wide(arguments[0]).c_str(),
                      kLongestStartDelay);
        return 0;
    }
    ZEL_INFO(L"Starting the SkyPlateService in %lu ms", delay);
    ZelSleep(static_cast<unsigned>(delay));
    if (!StartServiceByManager("SkyPlateService")) {
        ZEL_EXCEPTION(L"StartService failed");
        return 0;
    }
    return 1;
}

int RunVerb(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        std::fputs("Invalid parameters,Please try again \n", stdout);
        return 0;
    }
    const char* verb = arguments[0].c_str();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (strcasecmp(verb, "/AutoIns") == 0) return AutoInstall();
    if (strcasecmp(verb, "/AutoUnins") == 0) return AutoUninstall();
    if (strcasecmp(verb, "/SetCfg") == 0) return SetConfig(rest);
    if (strcasecmp(verb, "/StartService") == 0) return StartService(rest);
    if (strcasecmp(verb, "/Health") == 0) return PrintFrameHealth(rest);
    ZEL_EXCEPTION(L"Unknown verb [%ls]", Wide(arguments[0]).c_str());
    return 0;
}

}  // namespace skyplate::builder
