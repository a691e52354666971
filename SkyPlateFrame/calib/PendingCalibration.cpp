/*
 * Keeps, reads, removes and writes back one frame's earlier calibration table in a per-user state
 * file. Every entry point first builds the path through PendingCalibrationPath, and an empty path
 * makes each of them do nothing or report failure. Keeping truncates and writes the encoded block.
 * Restoring reads the block, writes it to the frame's calibration item and sends the configuration
 * event, and removes the file only after that write succeeds, so a failed restore leaves the table
 * in place for a later attempt.
 */
#include "SkyPlateFrame/calib/PendingCalibration.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Protocol/ByteCodec.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::frame::calib {

namespace {

constexpr const char* kFolder = "quillant-skyplate-config";

// "00112233aabbccdd:" loses its trailing ':' and becomes "00112233AABBCCDD"; "0011" or any text
// containing '/' or '.' fails the length or digit check, so an identifier can never add folders to
// the path.
std::optional<std::string> HexIdentifier(const std::string& text) {
    std::string digits = text;
    if (digits.size() == 17 && digits.back() == ':') digits.pop_back();
    if (digits.size() != 16) return std::nullopt;
    for (char& c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return digits;
}

std::string StateFolder() {
    // Only absolute values are used, so a relative XDG_STATE_HOME falls back to HOME; if neither
    // is usable, the empty result switches the file off.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') return state;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.local/state";
    return {};
}

}  // namespace

std::string PendingCalibrationPath(const std::string& frameIdentifier) {
    const std::optional<std::string> digits = HexIdentifier(frameIdentifier);
    const std::string state = StateFolder();
    if (!digits || state.empty()) return {};
    return state + "/" + kFolder + "/calibration-" + *digits + ".table";
}

bool KeepPendingCalibration(const std::string& frameIdentifier, const protocol::PointCalibrationItem& table) {
    const std::string path = PendingCalibrationPath(frameIdentifier);
    if (path.empty()) return false;
    std::error_code error;
    // A folder that cannot be created is not reported here; it shows up as the write failing
    // below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    const auto bytes = protocol::EncodeBlock(table);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream's state covers both a file that could not be opened and a write that failed.
    if (!file.flush()) {
        ZEL_EXCEPTION(L"The frame's calibration could not be kept in %s", path.c_str());
        return false;
    }
    return true;
}

std::optional<protocol::PointCalibrationItem> PendingCalibration(const std::string& frameIdentifier) {
    const std::string path = PendingCalibrationPath(frameIdentifier);
    if (path.empty()) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    std::array<uint8_t, protocol::PointCalibrationItem::kSize> bytes{};
    // A missing file, or one shorter than the table's size, gives no table.
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) return std::nullopt;
    return protocol::DecodeBlock<protocol::PointCalibrationItem>(bytes.data(), bytes.size());
}

void ForgetPendingCalibration(const std::string& frameIdentifier) {
    const std::string path = PendingCalibrationPath(frameIdentifier);
    std::error_code error;
    // A file that is already gone is not an error.
    if (!path.empty()) std::filesystem::remove(path, error);
}

bool RestorePendingCalibration(const RequestSender& send, const std::string& frameIdentifier) {
    const std::optional<protocol::PointCalibrationItem> table = PendingCalibration(frameIdentifier);
    if (!table) return false;
    // The kept file stays if this write fails, so a later poll can try again.
    if (!WriteNvmItem(send, protocol::NvmItemRecord::ForWrite(protocol::NVM_INDEX_CALIBRATION, *table))) {
        ZEL_EXCEPTION_ERR(L"Get response failed! ");
        return false;
    }
    SendConfigurationEvent(send);
    ForgetPendingCalibration(frameIdentifier);
    ZEL_INFO(L"The frame's calibration from before an interrupted calibration was put back");
    return true;
}

}  // namespace skyplate::frame::calib
