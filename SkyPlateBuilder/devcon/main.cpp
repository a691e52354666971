// devcon: the device console tool of the install folder's driver folders. The frame needs no kernel driver
// of its own (hid-generic and hidraw serve it); its "driver" is a udev rule that opens the frame's hidraw
// nodes to the service. The verbs, arguments and exit codes are those installers know:
//
//   devcon find <hardware id>                  100 none, 101 found
//   devcon install <rules file> <hardware id>  copy the rules file into the rules folder, reload udev
//   devcon update <rules file> <hardware id>   the same over an installed copy
//   devcon remove <hardware id>                delete the installed rules files that serve the id
//   devcon rescan                              have udev apply the rules to the hidraw nodes again
//
// A USB id ("USB\VID_7A1C&PID_1001") is found when such a device is attached; any other id ("HID\ZorvaDAvaza")
// is found when a rules file that serves it is installed, by devcon or by the Debian package. Where the
// package's rule serves the id, install and update write nothing beside it (they take away a copy an
// earlier devcon left, whose group would override the package's) and remove leaves it to the package. Other exit codes: 0 done, 1 done but udev could not
// be told (the rule takes effect at the next start), 2 failed, 3 wrong command line.
// Environment: SKYPLATE_UDEV_RULES_DIR, SKYPLATE_UDEVADM and SKYPLATE_SYSFS_DIR replace /etc/udev/rules.d,
// udevadm and /sys (tests never touch the real ones).
#include <strings.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SkyPlateBuilder/devcon/DevconRules.h"
#include "SkyPlateBuilder/devcon/DevconUdev.h"
#include "SkyPlateBuilder/devcon/DevconUsb.h"

namespace skyplate::devcon {
namespace {

enum ExitCode : int {
    EXIT_DONE = 0,
    EXIT_DONE_RESTART_NEEDED = 1,
    EXIT_FAILED = 2,
    EXIT_USAGE = 3,
    EXIT_NO_MATCH = 100,
    EXIT_MATCH = 101,
};

int Usage() {
    std::fputs(
        "usage: devcon find <hardware id>\n"
        "       devcon install|update <rules file> <hardware id>\n"
        "       devcon remove <hardware id>\n"
        "       devcon rescan\n",
        stderr);
    return EXIT_USAGE;
}

int Find(const std::string& hardwareId) {
    unsigned vendor = 0;
    unsigned product = 0;
    bool found = ParseUsbHardwareId(hardwareId, vendor, product)
                     ? IsUsbDevicePresent(vendor, product)
                     : !InstalledRulesFor(RulesFolder(), hardwareId).empty() || !PackagedRulesFor(hardwareId).empty();
    std::puts(found ? "1 matching device(s) found." : "No matching devices found.");
    return found ? EXIT_MATCH : EXIT_NO_MATCH;
}

// udev reads new rules only when told; if it cannot be told the rule still applies from the next start.
int TellUdev() {
    bool told = ReloadUdevRules() && TriggerHidrawDevices();
    if (!told) std::fputs("udev could not be told: the change applies at the next start.\n", stderr);
    return told ? EXIT_DONE : EXIT_DONE_RESTART_NEEDED;
}

// Deletes the rules files of ours in the rules folder that serve the id; false when one stays.
bool RemoveInstalledRules(const std::string& hardwareId, size_t& removed) {
    for (const std::string& path : InstalledRulesFor(RulesFolder(), hardwareId)) {
        if (std::remove(path.c_str()) != 0) {
            std::fprintf(stderr, "%s cannot be removed.\n", path.c_str());
            return false;
        }
        ++removed;
    }
    return true;
}

int Install(const std::string& rulesFile, const std::string& hardwareId) {
    std::vector<std::string> packaged = PackagedRulesFor(hardwareId);
    if (!packaged.empty()) {
        size_t removed = 0;
        if (!RemoveInstalledRules(hardwareId, removed)) return EXIT_FAILED;
        std::printf("Drivers for %s are installed by the package (%s).\n", hardwareId.c_str(), packaged[0].c_str());
        return TellUdev();
    }
    switch (InstallRulesFile(rulesFile, hardwareId, RulesFolder())) {
        case InstallResult::Installed:
            std::printf("Drivers installed for %s.\n", hardwareId.c_str());
            return TellUdev();
        case InstallResult::SourceUnreadable:
            std::fprintf(stderr, "%s cannot be read.\n", rulesFile.c_str());
            return EXIT_FAILED;
        case InstallResult::IdNotDeclared:
            std::fprintf(stderr, "%s does not serve %s.\n", rulesFile.c_str(), hardwareId.c_str());
            return EXIT_FAILED;
        case InstallResult::WriteFailed:
            break;
    }
    std::fprintf(stderr, "The rules file cannot be written into %s.\n", RulesFolder().c_str());
    return EXIT_FAILED;
}

int Remove(const std::string& hardwareId) {
    size_t removed = 0;
    if (!RemoveInstalledRules(hardwareId, removed)) return EXIT_FAILED;
    if (removed == 0) {
        std::puts("No devices were removed.");
        return EXIT_DONE;
    }
    std::printf("%zu device(s) removed.\n", removed);
    return TellUdev();
}

int Rescan() {
    if (!TriggerHidrawDevices()) {
        std::fputs("udev could not be asked to rescan.\n", stderr);
        return EXIT_FAILED;
    }
    std::puts("Scanning for new hardware.");
    return EXIT_DONE;
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) return Usage();
    const char* verb = args[0].c_str();
    if (strcasecmp(verb, "find") == 0 && args.size() == 2) return Find(args[1]);
    if ((strcasecmp(verb, "install") == 0 || strcasecmp(verb, "update") == 0) && args.size() == 3)
        return Install(args[1], args[2]);
    if (strcasecmp(verb, "remove") == 0 && args.size() == 2) return Remove(args[1]);
    if (strcasecmp(verb, "rescan") == 0 && args.size() == 1) return Rescan();
    return Usage();
}

}  // namespace
}  // namespace skyplate::devcon

int main(int argc, char** argv) { return skyplate::devcon::Run(std::vector<std::string>(argv + 1, argv + argc)); }
