/*
 * Finds and installs udev rules files by the "# hardware-id:" comment lines inside them, not by
 * file name. Folders come from environment variables when set, else fixed system paths;
 * InstalledRulesFor scans one folder and PackagedRulesFor gathers the same over the packaged
 * folders. InstallRulesFile reads the source with the same size and type limits, refuses it unless
 * it declares the id, and writes it through a temporary file and a rename.
 */
#include "SkyPlateBuilder/devcon/DevconRules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace skyplate::devcon {

namespace {
// Files above 1 MiB, or anything that is not a regular file, are never read as rules, so a stray
// large file in the folder costs no memory.
constexpr std::uintmax_t kLargestRulesFile = 1024 * 1024;

std::string UpperCase(std::string text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return text;
}

std::string Trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    // Only spaces, tabs and carriage returns are cut, so a rules file with CRLF line ends still
    // matches its id.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Returns false without reading when the path is not a regular file or is too large, and also when
// the stream fails while being read.
bool ReadSmallFile(const std::string& path, std::string& text) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) > kLargestRulesFile)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return static_cast<bool>(in);
}

bool WriteWhole(const std::string& path, const std::string& text) {
    // The temporary file sits beside the target so the rename stays within one file system and
    // replaces the target in one step.
    std::string temporary = path + ".XXXXXX";
    int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp creates the file readable by its owner only; 0644 gives the rules file the usual
    // permissions. fsync comes before the rename so the new name never points at content still
    // unwritten.
    bool written = fchmod(fd, 0644) == 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                   fsync(fd) == 0;
    // A failing close also counts as a failed write; on any failure the temporary file is removed
    // and the old target stays as it was.
    written = close(fd) == 0 && written;
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    unlink(temporary.c_str());
    return false;
}
}  // namespace

std::string RulesFolder() {
    const char* folder = std::getenv("SKYPLATE_UDEV_RULES_DIR");
    // An empty variable counts as unset.
    return folder && *folder ? folder : "/etc/udev/rules.d";
}

std::vector<std::string> PackagedRulesFolders() {
    const char* folder = std::getenv("SKYPLATE_UDEV_PACKAGED_RULES_DIR");
    if (folder && *folder) return {folder};
    std::vector<std::string> folders;
    std::vector<std::filesystem::path> seen;
    for (const char* candidate : {"/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        std::error_code error;
        // canonical resolves links, so where /lib is a link to /usr/lib both resolve to one path
        // and only the first is listed; a folder that does not exist gives an error and is
        // skipped.
        std::filesystem::path real = std::filesystem::canonical(candidate, error);
        if (error || std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
        seen.push_back(real);
        folders.push_back(candidate);
    }
    return folders;
}

std::vector<std::string> PackagedRulesFor(const std::string& hardwareId) {
    std::vector<std::string> found;
    for (const std::string& folder : PackagedRulesFolders()) {
        std::vector<std::string> inFolder = InstalledRulesFor(folder, hardwareId);
        found.insert(found.end(), inFolder.begin(), inFolder.end());
    }
    return found;
}

bool DeclaresHardwareId(const std::string& rulesText, const std::string& hardwareId) {
    const std::string marker = "# hardware-id:";
    std::istringstream lines(rulesText);
    std::string line;
    while (std::getline(lines, line)) {
        // The marker has to start the line; the rest is trimmed and both sides upper-cased, so "#
        // hardware-id:  abc " matches the id "ABC".
        if (line.rfind(marker, 0) == 0 && UpperCase(Trimmed(line.substr(marker.size()))) == UpperCase(hardwareId))
            return true;
    }
    return false;
}

std::vector<std::string> InstalledRulesFor(const std::string& folder, const std::string& hardwareId) {
    std::vector<std::string> found;
    std::error_code error;
    // With the error_code form, a folder that cannot be opened yields no entries instead of
    // throwing, and the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string text;
        if (entry.path().extension() == ".rules" && ReadSmallFile(entry.path().string(), text) &&
            DeclaresHardwareId(text, hardwareId))
            found.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting the full paths of one folder gives file-name order.
    std::sort(found.begin(), found.end());
    return found;
}

InstallResult InstallRulesFile(const std::string& source, const std::string& hardwareId, const std::string& folder) {
    std::string text;
    if (!ReadSmallFile(source, text)) return InstallResult::SourceUnreadable;
    if (!DeclaresHardwareId(text, hardwareId)) return InstallResult::IdNotDeclared;
    std::error_code error;
    // A failure to create the folder is not reported here; the write then fails and gives
    // WriteFailed.
    std::filesystem::create_directories(folder, error);
    // The installed file keeps the source's file name, so reinstalling the same source replaces
    // the earlier copy.
    std::string target = folder + "/" + std::filesystem::path(source).filename().string();
    return WriteWhole(target, text) ? InstallResult::Installed : InstallResult::WriteFailed;
}

}  // namespace skyplate::devcon
