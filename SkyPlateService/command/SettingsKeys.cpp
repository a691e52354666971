/*
 * Holds the text conversions of the key reader and writer (addresses, identifiers, serials, block
 * lists) and the corner-calibration scaling. It also holds two entry points: one fills a
 * configuration block from the full configuration keys, the other writes the CPLD areas. The
 * reader keeps two flags. A bad identifier drops only the group that walks it, while a bad block
 * list marks the whole read as not accepted.
 */
#include "SkyPlateService/command/SettingsKeys.h"

#include <algorithm>
#include <vector>

#include "Protocol/DeviceIdentifier.h"
#include "SkyPlateService/command/MessageText.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::command {

namespace {
constexpr float kCornerFullRange = 32767.0f;
}

uint16_t CornerValue(float fraction) {
    // Example: 0.5 gives 16383.5, truncated to 16383.
    float value = fraction * kCornerFullRange;
    if (!(value > 0.0f)) return 0;  // also NaN
    // Fractions of 1.0 and above give 32767.
    if (value >= kCornerFullRange) return static_cast<uint16_t>(kCornerFullRange);
    return static_cast<uint16_t>(value);
}

// Inverse of CornerValue up to its truncation: 16383 reads back as about 0.49998.
float CornerFraction(uint16_t value) { return value / kCornerFullRange; }

void KeyReader::Address(const char* key, std::array<uint8_t, 4>& field) {
    field = ParseDottedAddress(message_.Text(key, "0"));
}

void KeyReader::Identifier(const char* key, protocol::DeviceIdentifier& field) {
    const std::string text = message_.Text(key, "0");
    int badPairs = 0;
    // A wrong length clears groupTaken_, so the enclosing Group call leaves its mask bit unset.
    if (!protocol::ParseDeviceIdentifierText(text, field, badPairs)) {
        ZEL_EXCEPTION(L"Identifier value [%s] is not 16 characters long, the identifier is left as it is",
                      text.c_str());
        groupTaken_ = false;
        return;
    }
    // Non-hexadecimal pairs are only logged; the group is still taken.
    if (badPairs > 0)
        ZEL_EXCEPTION(L"Identifier value [%s] has %d pairs that are not hexadecimal, each is sent as 0", text.c_str(),
                      badPairs);
}

void KeyReader::BlockList(const char* countKey, const char* listKey, uint8_t& count,
                          std::array<uint8_t, protocol::kMaxCpldBlocks>& blocks) {
    // Once refused, later lists are not read at all, so their count and blocks keep what the block
    // held.
    if (!accepted_) return;  // the first bad list is the one reported
    const int32_t expected = message_.Int(countKey);
    const std::string text = message_.Text(listKey, "");
    const std::vector<uint8_t> parsed = ParseBlockList(text);
    // Example: a count key of 3 with the list "3:4" holds 2 numbers and is refused. An empty list
    // passes only with a count of 0, which a missing count key also gives.
    if (parsed.size() > protocol::kMaxCpldBlocks || static_cast<int64_t>(parsed.size()) != expected) {
        ZEL_EXCEPTION(L"Block list [%s] holds %d numbers for a count of %d (at most %d), nothing is sent", text.c_str(),
                      static_cast<int>(parsed.size()), expected, static_cast<int>(protocol::kMaxCpldBlocks));
        accepted_ = false;
        return;
    }
    // The check above bounds the size by kMaxCpldBlocks, so it fits the byte. Entries past the
    // copied ones keep their values.
    count = static_cast<uint8_t>(parsed.size());
    std::copy(parsed.begin(), parsed.end(), blocks.begin());
}

void KeyWriter::Address(const char* key, const std::array<uint8_t, 4>& field) {
    message_.SetText(key, DottedAddressText(field));
}

void KeyWriter::Identifier(const char* key, const protocol::DeviceIdentifier& field) {
    message_.SetText(key, protocol::DeviceIdentifierText(field));
}

void KeyWriter::Serial(const char* key, const std::array<uint8_t, 8>& field) {
    message_.SetText(key, protocol::HexText(field.data(), field.size(), 2, '-'));
}

void KeyWriter::BlockList(const char* countKey, const char* listKey, uint8_t count,
                          const std::array<uint8_t, protocol::kMaxCpldBlocks>& blocks) {
    message_.SetInt(countKey, count);
    // Only the first count entries are written, so the list always matches the count key just
    // written.
    message_.SetText(listKey, BlockListText(blocks.data(), count));
}

void ApplyFullConfigKeys(const MessageFile& message, protocol::ConfigBlock& block) {
    // Clearing first means only groups enabled in this file set bits; the frame's own mask is not
    // carried over.
    block.setMask = 0;
    ReadKeys<protocol::FullConfigKeys>(message, block);
}

bool WriteCpldKeys(MessageFile& message, const CpldAreas& areas) {
    // All three counts are checked before any key is written, so a refusal leaves the message
    // untouched.
    for (uint8_t count : {areas.tx.count, areas.rxH.count, areas.rxW.count})
        if (count > protocol::kMaxCpldBlocks) return false;
    WriteKeys<protocol::CpldKeys>(message, areas);
    return true;
}

}  // namespace skyplate::service::command
