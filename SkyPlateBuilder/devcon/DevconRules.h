#pragma once
// The frame's "driver": a udev rules file. A rules file names the hardware ids it serves in comment lines
// "# hardware-id: <id>"; that is how devcon finds and removes what it installed.
#include <string>
#include <vector>

namespace skyplate::devcon {

// SKYPLATE_UDEV_RULES_DIR when set (tests), else /etc/udev/rules.d.
std::string RulesFolder();

// Whether a rules text declares the hardware id (compared without regard to letter case).
bool DeclaresHardwareId(const std::string& rulesText, const std::string& hardwareId);

// The *.rules files of the folder that declare the id, in file-name order.
std::vector<std::string> InstalledRulesFor(const std::string& folder, const std::string& hardwareId);

enum class InstallResult { Installed, SourceUnreadable, IdNotDeclared, WriteFailed };
// Copies the rules file into the folder under its own name, replacing it whole (never half-written). The file
// must declare the hardware id, or a later find and remove could not see it.
InstallResult InstallRulesFile(const std::string& source, const std::string& hardwareId, const std::string& folder);

}  // namespace skyplate::devcon
