/*
 * Reads and writes the state file as frame options, one key=value per line. LoadStateFile feeds
 * each line to ApplyFrameOption on a copy of the settings and copies it back only when every line
 * applied, so one bad line changes nothing. SaveStateFile renders the blocks as hex through
 * BlockLine and NvmLine, writes them to PATH.new and renames that over PATH.
 */
#include "tools/emulator/StateFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/emulator/TextFields.h"

namespace skyplate::emulator {

namespace {

template <class Block>
std::string BlockLine(const char* key, const Block& block) {
    // The block becomes bytes through protocol::EncodeBlock and is written as hex under the given
    // key.
    auto bytes = protocol::EncodeBlock(block);
    return std::string(key) + "=" + HexBytes(bytes.data(), bytes.size()) + "\n";
}

std::string NvmLine(uint32_t item, const NvmSlot& slot) {
    // Absent and wrong-tag slots are written as the words absent and badtag so those states
    // survive a save; any other slot writes its bytes.
    std::string value = slot.state == NvmSlot::State::Absent     ? "absent"
                        : slot.state == NvmSlot::State::WrongTag ? "badtag"
                                                                 : HexBytes(slot.data.data(), slot.data.size());
    return "nvm" + std::to_string(item) + "=" + value + "\n";
}

}  // namespace

bool LoadStateFile(const std::string& path, FrameSettings& settings, std::string& error) {
    std::ifstream file(path);
    // A missing or unreadable file returns true with settings untouched.
    if (!file) return true;
    FrameSettings loaded = settings;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        const std::string option = Trim(line);
        // Only a '#' at the start of the trimmed line makes a comment; a later '#' belongs to the
        // value.
        if (option.empty() || option[0] == '#') continue;
        const size_t equals = option.find('=');
        // Stands when the line has no '='; the key ends at the first '=', so a value may itself
        // contain '='.
        std::string problem = "expects key=value";
        if (equals == std::string::npos ||
            !ApplyFrameOption(loaded, option.substr(0, equals), option.substr(equals + 1), problem)) {
            error = path + ":" + std::to_string(number) + ": " + problem;
            return false;
        }
    }
    settings = loaded;
    return true;
}

bool SaveStateFile(const std::string& path, const FrameSettings& settings, std::string& error) {
    std::string text = "# settings written by the host; one frame option per line\n";
    protocol::ConfigBlock config = settings.config;
    // Only the written copy has setMask cleared; the caller's settings keep theirs.
    config.setMask = 0;
    text += BlockLine("config", config);
    text += "contacts=" + std::to_string(settings.info.contacts) + "\n";
    text += BlockLine("calibration", settings.calibration);
    text += BlockLine("effects", settings.effects);
    text += BlockLine("swmode", settings.softwareMode);
    for (const auto& entry : settings.nvm) text += NvmLine(entry.first, entry.second);

    const std::string temporary = path + ".new";
    {
        // The stream lives in this block so it is closed before the rename.
        std::ofstream file(temporary, std::ios::trunc);
        if (!(file << text) || !file.flush()) {
            error = "cannot write state file \"" + temporary + "\": " + std::strerror(errno);
            return false;
        }
    }
    // On POSIX rename replaces PATH in one step, so readers see the old file or the whole new one,
    // and a failed write leaves PATH as it was.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace state file \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace skyplate::emulator
