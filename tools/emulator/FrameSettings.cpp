/*
 * Builds, edits and checks the settings of one emulated frame. ParseFrameSpec takes one --frame
 * list, pulls out its preset, starts from DefaultFrameSettings for that preset and passes the
 * other options to ApplyFrameOptions. ApplyFrameOptions routes each key=value through
 * ApplyFrameOption, either to a handler in a table keyed by name or to the NVM item parser. Every
 * edit is made on a copy and kept only when its handler and the geometry check both succeed, so a
 * refused option leaves the settings as they were. EffectiveModel then turns the resulting blocks
 * and the frame box item into the model a scan is decoded with.
 */
#include "tools/emulator/FrameSettings.h"

#include <cmath>
#include <cstdlib>
#include <functional>

#include "Protocol/DeviceIdentifier.h"
#include "Tessellor/codec/BlockScreenSetup.h"
#include "tools/emulator/TextFields.h"

namespace skyplate::emulator {

using protocol::NvmItemRecord;

namespace {

// Fills in the items a fresh frame answers with. Most are default-constructed blocks; the CPLD
// configuration is marked valid, and the orientation item gets its expected size.
void SetDefaultNvmItems(FrameSettings& s) {
    s.nvm[protocol::NVM_INDEX_PEN_CFG] = NvmSlotOf(protocol::PenConfigItem{});
    protocol::CpldConfigItem cpld;
    cpld.valid = 1;
    cpld.tgps = 100;
    s.nvm[protocol::NVM_INDEX_CPLD_CFG] = NvmSlotOf(cpld);
    s.nvm[protocol::NVM_INDEX_CPLD_RX_H] = NvmSlotOf(protocol::CpldRxItem{});
    s.nvm[protocol::NVM_INDEX_CPLD_RX_W] = NvmSlotOf(protocol::CpldRxItem{});
    s.nvm[protocol::NVM_INDEX_CPLD_TX] = NvmSlotOf(protocol::CpldTxItem{});
    protocol::OrientationItem orientation;
    orientation.size = protocol::OrientationItem::kExpectedSize;
    s.nvm[protocol::NVM_INDEX_ORIENTATION] = NvmSlotOf(orientation);
    // The host learns the virtual edge LEDs only from this item, so it must match the geometry.
    protocol::FrameBoxItem box;
    box.extraX = static_cast<uint16_t>(s.preset.extraX);
    box.extraY = static_cast<uint16_t>(s.preset.extraY);
    s.nvm[protocol::NVM_INDEX_FRAME_BOX_MODLE] = NvmSlotOf(box);
    s.nvm[protocol::NVM_INDEX_CALIBRATION] = NvmSlotOf(protocol::PointCalibrationItem{});  // not calibrated
}

// Puts each corner at its own extreme of the 0 to 32767 scale in both of its pairs; for example,
// the lower right corner is 32767 in every field and the upper left is 0 in every field.
void SetDefaultCalibration(protocol::CalibrationBlock& c) {
    using CB = protocol::CalibrationBlock;
    const uint16_t full = 32767;
    c.corners[CB::UPPER_LEFT] = {0, 0, 0, 0};
    c.corners[CB::UPPER_RIGHT] = {full, 0, full, 0};
    c.corners[CB::LOWER_LEFT] = {0, full, 0, full};
    c.corners[CB::LOWER_RIGHT] = {full, full, full, full};
}

// Options that take a number within bounds.
bool NumberOption(const std::string& value, long low, long high, long& out, std::string& error) {
    // Fails on text that is not an integer and on any value outside low..high; with bounds 0 and
    // 255, "300" gives "expects a whole number from 0 to 255". On a range failure, out may already
    // hold the parsed number, so callers read it only when this returns true.
    if (!ParseInteger(value, out) || out < low || out > high) {
        error = "expects a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
    }
    return true;
}

// Requires exactly 16 hexadecimal digits; out is written only after the length check, so an error
// leaves the old value in place.
bool EightBytes(const std::string& value, std::array<uint8_t, 8>& out, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ParseHex(value, bytes) || bytes.size() != 8) {
        error = "expects 16 hexadecimal digits";
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

// Replaces a whole protocol block from hex text, whose length must be exactly twice the block's
// encoded size; a malformed or wrong-length value leaves the block unchanged.
template <class Block>
bool RawBlock(const std::string& value, Block& block, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ParseHex(value, bytes) || bytes.size() != Block::kSize) {
        error = "expects " + std::to_string(Block::kSize * 2) + " hexadecimal digits";
        return false;
    }
    block = *protocol::DecodeBlock<Block>(bytes.data(), bytes.size());
    return true;
}

// "absent", "badtag" or the item's data in hexadecimal (at most 36 bytes, the rest zero).
bool NvmOption(FrameSettings& s, uint32_t item, const std::string& value, std::string& error) {
    // operator[] creates the slot if the item had none, so any item number can be set this way. A
    // slot created for a value that then fails is thrown away with the copy in ApplyFrameOption.
    NvmSlot& slot = s.nvm[item];
    if (value == "absent") {
        slot.state = NvmSlot::State::Absent;
    } else if (value == "badtag") {
        slot.state = NvmSlot::State::WrongTag;
    } else if (value == "present") {
        slot.state = NvmSlot::State::Present;
    } else {
        std::vector<uint8_t> bytes;
        if (!ParseHex(value, bytes) || bytes.size() > NvmItemRecord::kDataLength) {
            error = "expects absent, badtag, present or at most 72 hexadecimal digits";
            return false;
        }
        // Resetting first makes the state Present and zeros the data; shorter hex then fills from
        // the start and the rest stays zero, so "0102" gives 01 02 followed by zeros.
        slot = NvmSlot{};
        std::copy(bytes.begin(), bytes.end(), slot.data.begin());
    }
    return true;
}

using OptionHandler = std::function<bool(FrameSettings&, const std::string&, std::string&)>;

// A numeric option that stores into one field.
template <class Field>
OptionHandler Number(long low, long high, Field FrameSettings::*member) {
    // Parses within low..high and writes through the member pointer; the cast happens only after
    // the range check, so the value fits the field. For example, rate=50 stores 50 in scanRate.
    return [=](FrameSettings& s, const std::string& v, std::string& e) {
        long n;
        if (!NumberOption(v, low, high, n, e)) return false;
        s.*member = static_cast<Field>(n);
        return true;
    };
}

template <class Setter>
OptionHandler NumberWith(long low, long high, Setter set) {
    // Like Number, but hands the checked value to a setter, for options that write into a block or
    // into more than one field.
    return [=](FrameSettings& s, const std::string& v, std::string& e) {
        long n;
        if (!NumberOption(v, low, high, n, e)) return false;
        set(s, n);
        return true;
    };
}

template <class Setter>
OptionHandler RealWith(double low, double high, Setter set) {
    // The real-valued counterpart: it refuses unparsable text and anything outside low..high, and
    // puts both bounds in the message.
    return [=](FrameSettings& s, const std::string& v, std::string& e) {
        double x;
        if (!ParseReal(v, x) || x < low || x > high) {
            e = "expects a number from " + FormatReal(low) + " to " + FormatReal(high);
            return false;
        }
        set(s, x);
        return true;
    };
}

// Built once, on first use, as a function-local static; each key maps to a handler that edits the
// settings it is given, or fills in the error text when it refuses.
const std::map<std::string, OptionHandler>& OptionHandlers() {
    static const std::map<std::string, OptionHandler> handlers = {
        {"name",
         [](FrameSettings& s, const std::string& v, std::string& e) {
             // The name becomes a file name in the device folder, so an empty name and any '/' are
             // refused.
             if (v.empty() || v.find('/') != std::string::npos) {
                 e = "expects a file name without '/'";
                 return false;
             }
             s.socketName = v;
             return true;
         }},
        {"state",
         [](FrameSettings& s, const std::string& v, std::string&) {
             // Any text is accepted here, including the empty one.
             s.stateFile = v;
             return true;
         }},
        {"firmware", NumberWith(0, 255, [](FrameSettings& s, long n) { s.config.firmwareVersion = uint8_t(n); })},
        {"id",
         [](FrameSettings& s, const std::string& v, std::string& e) { return EightBytes(v, s.config.identifier, e); }},
        {"serial",
         [](FrameSettings& s, const std::string& v, std::string& e) { return EightBytes(v, s.info.serialNumber, e); }},
        {"contacts", NumberWith(0, 255,
                                [](FrameSettings& s, long n) {
                                    // Both the configuration and the info block report a contact
                                    // count, so this one option keeps the two equal.
                                    s.config.contacts = uint8_t(n);
                                    s.info.contacts = uint8_t(n);
                                })},
        {"lcd", NumberWith(0, 255, [](FrameSettings& s, long n) { s.config.lcdSize = uint8_t(n); })},
        {"mode", Number(0, 255, &FrameSettings::startMode)},
        {"minhost", NumberWith(-2147483647L - 1, 2147483647L,
                               [](FrameSettings& s, long n) { s.support.minimumHostVersion = int32_t(n); })},
        {"support",
         [](FrameSettings& s, const std::string& v, std::string&) {
             // "none" makes the frame stop answering the support request and clears the
             // description; any other text becomes the description it answers with.
             s.answersSupport = v != "none";
             s.support.SetDescriptionText(s.answersSupport ? v : "");
             return true;
         }},
        {"tuiotcp", NumberWith(0, 1, [](FrameSettings& s, long n) { s.softwareMode.tuioTcpMode = int32_t(n); })},
        {"tuioudp", NumberWith(0, 1, [](FrameSettings& s, long n) { s.softwareMode.tuioUdpMode = int32_t(n); })},
        {"mouse", NumberWith(0, 1, [](FrameSettings& s, long n) { s.softwareMode.mouseEnabled = int32_t(n); })},
        {"win7", NumberWith(0, 1, [](FrameSettings& s, long n) { s.softwareMode.win7Mode = int32_t(n); })},
        {"swmode",
         [](FrameSettings& s, const std::string& v, std::string& e) { return RawBlock(v, s.softwareMode, e); }},
        {"config",
         [](FrameSettings& s, const std::string& v, std::string& e) {
             if (!RawBlock(v, s.config, e)) return false;
             // The set mask is cleared after a raw configuration block is loaded, whatever the hex
             // held in that field.
             s.config.setMask = 0;
             return true;
         }},
        {"maxblobs", NumberWith(0, 100, [](FrameSettings& s, long n) { s.effects.maxBlobs = int32_t(n); })},
        {"jump", RealWith(0, 1000, [](FrameSettings& s, double x) { s.effects.maxBlobDistance = float(x); })},
        {"rclick", NumberWith(0, 1, [](FrameSettings& s, long n) { s.effects.rightClick = int32_t(n); })},
        {"rclickdelay", NumberWith(0, 60000, [](FrameSettings& s, long n) { s.effects.rightClickDelay = int32_t(n); })},
        {"rclickrange", RealWith(0, 50, [](FrameSettings& s, double x) { s.effects.rightClickRange = float(x); })},
        {"dclickdelay",
         NumberWith(0, 60000, [](FrameSettings& s, long n) { s.effects.doubleClickDelay = int32_t(n); })},
        {"smooth", NumberWith(0, 100, [](FrameSettings& s, long n) { s.effects.smooth = int32_t(n); })},
        {"effects", [](FrameSettings& s, const std::string& v, std::string& e) { return RawBlock(v, s.effects, e); }},
        {"calibration",
         [](FrameSettings& s, const std::string& v, std::string& e) { return RawBlock(v, s.calibration, e); }},
        {"orientation", NumberWith(0, 270,
                                   [](FrameSettings& s, long n) {
                                       // Rebuilds the orientation item from scratch, so it is
                                       // present and has its expected size even after nvm options
                                       // marked it absent or spoiled.
                                       protocol::OrientationItem item;
                                       item.size = protocol::OrientationItem::kExpectedSize;
                                       item.orientation = int32_t(n);
                                       s.nvm[protocol::NVM_INDEX_ORIENTATION] = NvmSlotOf(item);
                                   })},
        {"sleep", NumberWith(0, 1, [](FrameSettings& s, long n) { s.canSleep = n != 0; })},
        {"rate", Number(1, 1000, &FrameSettings::scanRate)},
        {"idle", Number(0, 60000, &FrameSettings::idleNoticeMs)},
        {"watchdog", Number(1, 600000, &FrameSettings::watchdogTimeoutMs)},
        {"watchdogrestart", NumberWith(0, 1, [](FrameSettings& s, long n) { s.watchdogRestarts = n != 0; })},
        {"reboot", Number(0, 600000, &FrameSettings::rebootDelayMs)},
        {"finger", RealWith(1, 200, [](FrameSettings& s, double x) { s.fingerDiameterMm = x; })},
        {"distort", [](FrameSettings& s, const std::string& v,
                       std::string& e) { return ParseFrameDistortion(v, s.distortion, e); }},
        {"cover", [](FrameSettings& s, const std::string& v,
                     std::string& e) { return ParseLedRanges(v, false, s.beamFaults.covered, e); }},
        {"dead", [](FrameSettings& s, const std::string& v,
                    std::string& e) { return ParseLedRanges(v, false, s.beamFaults.dead, e); }},
        {"flicker", [](FrameSettings& s, const std::string& v,
                       std::string& e) { return ParseLedRanges(v, true, s.beamFaults.flickering, e); }},
    };
    return handlers;
}

}  // namespace

// Frame index gets the socket name "frame" plus the index, and index+1 as the last byte of its
// identifier and serial; frame 0 becomes frame0 with last byte 1, and frame 2 becomes frame2 with
// last byte 3. The NVM items are made last because the frame box item reads the preset's extra
// LEDs from s.preset.
FrameSettings DefaultFrameSettings(const FramePreset& preset, int index) {
    FrameSettings s;
    s.preset = preset;
    s.socketName = "frame" + std::to_string(index);
    const auto& g = preset.geometry;
    const uint8_t last = static_cast<uint8_t>(index + 1);

    s.config.firmwareVersion = 26;
    s.config.identifier = {0x5A, 0x4B, 0x10, 0x01, 0x00, 0x00, 0x00, last};
    // Camera frames report 7 contacts and all others 10; the info block copies this value below.
    s.config.contacts = preset.camera ? 7 : 10;
    s.config.ledX = g.ledsX;
    s.config.ledY = g.ledsY;
    s.config.lineX = g.beamsX;
    s.config.lineY = g.beamsY;
    s.config.ledGapX = g.gapX;
    s.config.ledGapY = g.gapY;
    // The LCD size is the diagonal rounded to a whole number, so 65.4 becomes 65 and 65.5 becomes
    // 66.
    s.config.lcdSize = static_cast<uint8_t>(std::lround(g.diagonal));

    s.info.serialNumber = {0x20, 0x24, 0x06, 0x01, 0x00, 0x00, 0x00, last};
    s.info.contacts = s.config.contacts;

    SetDefaultCalibration(s.calibration);
    s.effects.maxBlobs = 10;
    s.effects.minBlobSize = 0.0f;
    s.effects.maxBlobSize = 1.0f;
    // Seeded from the preset, so an unedited frame decodes with the table's jump limit.
    s.effects.maxBlobDistance = preset.jumpLimit;
    s.effects.rightClick = 1;
    s.effects.rightClickDelay = 1500;
    s.effects.rightClickRange = 1.5f;
    s.effects.doubleClickDelay = 500;
    s.effects.smooth = 1;

    s.softwareMode.ipAddress = {127, 0, 0, 1};
    s.softwareMode.udpPort = 3333;
    s.softwareMode.tcpPort = 3000;
    s.softwareMode.tuioTcpMode = 1;
    s.softwareMode.tuioUdpMode = 1;
    s.softwareMode.mouseEnabled = 0;
    s.softwareMode.win7Mode = 1;

    s.support.minimumHostVersion = 20;
    s.support.SetDescriptionText(preset.camera ? "camera" : "infrared");
    SetDefaultNvmItems(s);
    return s;
}

// Checks the six figures in order and stops at the first one outside 0 to kMostLedsPerSide,
// negative values included; an ledX of 2000 gives "no frame has LEDs X 2000 (0 to 1024)".
bool PlausibleGeometry(const protocol::ConfigBlock& config, std::string& problem) {
    const struct {
        const char* name;
        int32_t value;
    } figures[] = {{"LEDs X", config.ledX},   {"LEDs Y", config.ledY},   {"beams X", config.lineX},
                   {"beams Y", config.lineY}, {"gap X", config.ledGapX}, {"gap Y", config.ledGapY}};
    for (const auto& figure : figures) {
        if (figure.value < 0 || figure.value > kMostLedsPerSide) {
            problem = std::string("no frame has ") + figure.name + " " + std::to_string(figure.value) + " (0 to " +
                      std::to_string(kMostLedsPerSide) + ")";
            return false;
        }
    }
    return true;
}

bool ApplyFrameOption(FrameSettings& settings, const std::string& key, const std::string& value, std::string& error) {
    const auto& handlers = OptionHandlers();
    auto handler = handlers.find(key);
    bool applied = false;
    // The handler edits a copy, and settings is overwritten only at the end, once the handler and
    // the geometry check have both succeeded.
    FrameSettings changed = settings;
    if (handler != handlers.end()) {
        applied = handler->second(changed, value, error);
    } else if (key.rfind("nvm", 0) == 0) {
        long item;
        if (!ParseInteger(key.substr(3), item) || item < 0 || item > 255) {
            error = "unknown NVM item";
        } else {
            applied = NvmOption(changed, uint32_t(item), value, error);
        }
    } else {
        error = "unknown setting";
    }
    // Checked after every accepted option, because more than one key (config among them) can
    // rewrite the LED counts, beams and gaps.
    if (applied && !PlausibleGeometry(changed.config, error)) applied = false;
    if (!applied) {
        // The quoted key comes first in the message, as in "rate": expects a whole number from 1
        // to 1000.
        error = "\"" + key + "\": " + error;
        return false;
    }
    settings = changed;
    return true;
}

bool ApplyFrameOptions(FrameSettings& settings, const std::string& list, std::string& error) {
    // The options go one by one into a copy, so a bad option in the middle also throws away the
    // earlier options of the same list.
    FrameSettings changed = settings;
    for (const std::string& option : SplitText(list, ',')) {
        size_t equals = option.find('=');
        // An option without '=' stops the whole list.
        if (equals == std::string::npos) {
            error = "\"" + option + "\": expects key=value";
            return false;
        }
        if (!ApplyFrameOption(changed, option.substr(0, equals), option.substr(equals + 1), error)) return false;
    }
    settings = changed;
    return true;
}

bool ParseFrameSpec(const std::string& list, int index, FrameSettings& settings, std::string& error) {
    std::string presetName = kDefaultPresetName;
    std::string rest;
    for (const std::string& option : SplitText(list, ',')) {
        // Every preset= option is taken out of the list, and the last one wins. The frame is
        // rebuilt from that preset before the other options apply in their given order, so
        // "rate=50,preset=X" sets rate 50 on preset X.
        if (option.rfind("preset=", 0) == 0) {
            presetName = option.substr(7);
        } else {
            rest += (rest.empty() ? "" : ",") + option;
        }
    }
    auto preset = FindFramePreset(presetName);
    if (!preset) {
        error = "\"preset\": unknown preset \"" + presetName + "\"";
        return false;
    }
    // Whatever settings held before is replaced by the preset's defaults.
    settings = DefaultFrameSettings(*preset, index);
    return ApplyFrameOptions(settings, rest, error);
}

tessellor::codec::FrameModel EffectiveModel(const FrameSettings& s) {
    protocol::FrameBoxItem box;
    box.extraX = static_cast<uint16_t>(s.preset.extraX);
    box.extraY = static_cast<uint16_t>(s.preset.extraY);
    // The box starts from the preset's extra LEDs and takes the stored item only when its slot is
    // Present, so an absent or badtag item leaves the preset's values in place.
    auto item = s.nvm.find(protocol::NVM_INDEX_FRAME_BOX_MODLE);
    if (item != s.nvm.end() && item->second.state == NvmSlot::State::Present)
        box = *protocol::DecodeBlock<protocol::FrameBoxItem>(item->second.data.data(), item->second.data.size());
    const tessellor::codec::ScreenFigures figures = tessellor::codec::FiguresOfBlocks(s.config, s.effects, box);
    // Copying the preset keeps its format, mirroring and camera flag; the geometry, extra LEDs and
    // jump limit are then replaced with the figures from the blocks.
    tessellor::codec::FrameModel model = s.preset;
    model.geometry = figures.geometry;
    // An LCD size of 0 marks an unconfigured frame, so the preset's diagonal is kept instead of
    // the one derived from the block.
    if (s.config.lcdSize == 0) model.geometry.diagonal = s.preset.geometry.diagonal;
    model.extraX = figures.extraX;
    model.extraY = figures.extraY;
    model.jumpLimit = figures.jumpLimit;
    return model;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes) {
    // An odd number of digits cannot form whole bytes, so it is refused at once.
    if (text.size() % 2 != 0) return false;
    // The bytes collect in a local vector, so a bad digit halfway leaves the caller's vector
    // untouched; empty text returns true with no bytes.
    std::vector<uint8_t> out;
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        // The first digit of each pair is the high nibble, so "0aFF" gives 0x0A and 0xFF.
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    bytes = std::move(out);
    return true;
}

std::string HexBytes(const uint8_t* bytes, size_t length) { return protocol::HexText(bytes, length); }

}  // namespace skyplate::emulator
