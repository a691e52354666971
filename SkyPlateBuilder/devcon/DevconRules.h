#pragma once
// The frame's "driver": a udev rules file. A rules file names the hardware ids it serves in comment lines
// "# hardware-id: <id>"; that is how devcon finds and removes what it installed.
#include <string>
#include <vector>

namespace skyplate::devcon {

// SKYPLATE_UDEV_RULES_DIR when set (tests), else /etc/udev/rules.d.
std::string RulesFolder();

// The folders of rules that packages install (SKYPLATE_UDEV_PACKAGED_RULES_DIR when set, tests; else
// /usr/lib/udev/rules.d and /lib/udev/rules.d, once each where one is a link to the other). A rule there that
// serves the id is the Debian package's: devcon finds it but never copies over it or removes it.
std::vector<std::string> PackagedRulesFolders();
// The packaged rules files that declare the id, over every packaged folder.
std::vector<std::string> PackagedRulesFor(const std::string& hardwareId);

// Whether a rules text declares the hardware id (compared without regard to letter case).
bool DeclaresHardwareId(const std::string& rulesText, const std::string& hardwareId);

// The *.rules files of the folder that declare the id, in file-name order.
std::vector<std::string> InstalledRulesFor(const std::string& folder, const std::string& hardwareId);

enum class InstallResult { Installed, SourceUnreadable, IdNotDeclared, WriteFailed };
// Copies the rules file into the folder under its own name, replacing it whole (never half-written). The file
// must declare the hardware id, or a later find and remove could not see it.
InstallResult InstallRulesFile(const std::string& source, const std::string& hardwareId, const std::string& folder);

}  // namespace skyplate::devcon
