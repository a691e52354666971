/*
 * Parses the bridge's command line as pairs of option and value, filling BridgeOptions in place,
 * so the struct's defaults survive for options not given. Each option must be known and followed
 * by a value; the first bad one ends parsing with a message in error. Numbers go through
 * ParseNumber, which takes only short runs of digits within a range. --size fills the translator's
 * per-frame sizes. The folder's fallback to the environment and then the run folder is applied
 * only after all arguments are read.
 */
#include "SkyPlateInputBridge/BridgeOptions.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "ZelSource/platform/hid.h"

namespace skyplate::bridge {

const char* const kBridgeUsage =
    "usage: SkyPlateInputBridge [--dir FOLDER] [--name NAME] [--frames N] [--size FRAME:WIDTHxHEIGHT]...\n"
    "                           [--record FILE|-] [--uinput PATH]\n"
    "Plays the virtual driver device (HID product 0x1002) for SkyPlateService as the socket FOLDER/NAME\n"
    "(FOLDER: default $SKYPLATE_DEVICE_DIR, else /run/skyplate/devices; NAME: default input-bridge) and\n"
    "turns the service's mouse and contact reports into Linux input devices through uinput: a pointer and\n"
    "one touchscreen per frame. --frames N: touchscreens of frames 1..N exist from the start (default 1;\n"
    "others appear at their first touch). --size 1:1430x805: frame 1's touch area in millimetres, for the\n"
    "devices' resolution. --record: write the input events as lines to FILE (- standard output) instead.\n";

namespace {

// Digits only and at most six of them, so atoi cannot overflow, and signs, spaces or trailing text
// are refused: "05" gives 5, while "-1" and "1e3" fail. value is written even when out of range,
// so only the return value counts.
bool ParseNumber(const std::string& text, int lowest, int highest, int& value) {
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::atoi(text.c_str());
    return value >= lowest && value <= highest;
}

// "F:WxH": frame F (1-based), W x H millimetres.
bool ParseSize(const std::string& text, ReportTranslator::Options& translation) {
    // Both separators must exist with the colon first: "2:1430x805" gives colon 1 and times 6, so
    // frame "2", width "1430", height "805". A second 'x' ends up in the height text and fails the
    // digit check.
    const size_t colon = text.find(':'), times = text.find('x');
    if (colon == std::string::npos || times == std::string::npos || times < colon) return false;
    int frame = 0, width = 0, height = 0;
    if (!ParseNumber(text.substr(0, colon), 1, ReportTranslator::kFrames, frame) ||
        !ParseNumber(text.substr(colon + 1, times - colon - 1), 1, 100000, width) ||
        !ParseNumber(text.substr(times + 1), 1, 100000, height))
        return false;
    // Stored 0-based, so frame 2 goes to key 1; a repeated --size for the same frame overwrites
    // the earlier one.
    translation.frameSizes[frame - 1] = {width, height};
    return true;
}

}  // namespace

bool ParseBridgeOptions(const std::vector<std::string>& arguments, BridgeOptions& options, std::string& error) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Every option takes exactly one value, so the missing-value check below applies to all of
        // them.
        static const char* const kKnown[] = {"--dir", "--name", "--record", "--uinput", "--frames", "--size"};
        if (std::find(std::begin(kKnown), std::end(kKnown), option) == std::end(kKnown)) {
            error = "unknown option: " + option;
            return false;
        }
        if (i + 1 >= arguments.size()) {
            error = "missing value for " + option;
            return false;
        }
        // Advances past the value, so the loop resumes at the next option.
        const std::string& value = arguments[++i];
        bool sound = true;
        // --name must be a single path component, because it becomes a file inside the folder.
        if (option == "--dir")
            options.folder = value;
        else if (option == "--name")
            sound = !value.empty() && value.find('/') == std::string::npos && value != "." && value != "..";
        else if (option == "--record")
            options.record = value;
        else if (option == "--uinput")
            options.uinput = value;
        else if (option == "--frames")
            sound = ParseNumber(value, 0, ReportTranslator::kFrames, options.translation.touchscreensAtStart);
        else
            sound = ParseSize(value, options.translation);
        // The name is assigned only once it has passed, unlike the other options, which are
        // written before their check.
        if (option == "--name" && sound) options.name = value;
        // An empty value fails for every option, so --dir "" or --record "" is refused rather than
        // taken as the default.
        if (!sound || value.empty()) {
            error = "bad value for " + option + ": \"" + value + "\"";
            return false;
        }
    }
    // Only now, so an explicit --dir wins; an empty SKYPLATE_DEVICE_DIR counts as unset.
    if (options.folder.empty()) {
        const char* fromEnvironment = std::getenv("SKYPLATE_DEVICE_DIR");
        options.folder = fromEnvironment && *fromEnvironment ? fromEnvironment : ZelSource::kRunDeviceFolder;
    }
    return true;
}

}  // namespace skyplate::bridge
