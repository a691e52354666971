/*
 * Parses and formats the numbers, dotted addresses and colon-separated block lists found in
 * Message.xml texts. Every parser reads its numbers through ReadDecimal, which wraps strtoll and
 * advances pos past what it read. That lets the address parser continue after each number, and the
 * strict form check that only white space follows.
 */
#include "SkyPlateService/command/MessageText.h"

#include <cctype>
#include <climits>
#include <cstdlib>

namespace skyplate::service::command {

namespace {

// Reads an optionally signed decimal number at pos (after white space); false when no digit follows.
bool ReadDecimal(const std::string& text, size_t& pos, long long& value) {
    const char* start = text.c_str() + pos;
    char* end = nullptr;
    // strtoll skips leading white space and a sign by itself, so pos can jump over them.
    long long read = std::strtoll(start, &end, 10);  // saturates at the 64-bit ends
    // No digit was read, as for "" or "-"; pos and value stay unchanged.
    if (end == start) return false;
    pos += static_cast<size_t>(end - start);
    value = read;
    return true;
}

}  // namespace

int32_t DecimalValue(const std::string& text) {
    size_t pos = 0;
    long long value = 0;
    if (!ReadDecimal(text, pos, value)) return 0;
    // Example: "3000000000" reads as 3000000000 and gives INT32_MAX.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

std::optional<int32_t> StrictDecimalValue(const std::string& text) {
    size_t pos = 0;
    long long value = 0;
    // Unlike DecimalValue, a value outside 32 bits is refused here instead of clamped.
    if (!ReadDecimal(text, pos, value) || value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    // "12 " gives 12; "12x" gives nothing.
    for (; pos < text.size(); ++pos) {
        if (!std::isspace(static_cast<unsigned char>(text[pos]))) return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

std::array<uint8_t, 4> ParseDottedAddress(const std::string& text) {
    std::array<uint8_t, 4> address{};
    size_t pos = 0;
    for (size_t i = 0; i < address.size(); ++i) {
        if (i > 0) {
            // Each later number needs a dot directly after the previous one. "10.0" stops after
            // two numbers, leaving bytes 2 and 3 at 0.
            if (pos >= text.size() || text[pos] != '.') break;
            ++pos;
        }
        long long value = 0;
        if (!ReadDecimal(text, pos, value)) break;
        // Only the low 8 bits are kept: "300" becomes 44 and "-1" becomes 255.
        address[i] = static_cast<uint8_t>(value);
    }
    return address;
}

std::string DottedAddressText(const std::array<uint8_t, 4>& address) {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
           std::to_string(address[3]);
}

std::vector<uint8_t> ParseBlockList(const std::string& text) {
    std::vector<uint8_t> blocks;
    if (text.empty()) return blocks;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(':', start);
        // Without a further colon, end is npos and substr takes the rest. An empty part, as in
        // "3::5" or after a trailing colon, reads as 0.
        blocks.push_back(static_cast<uint8_t>(DecimalValue(text.substr(start, end - start))));
        if (end == std::string::npos) return blocks;
        start = end + 1;
    }
}

std::string BlockListText(const uint8_t* blocks, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += ':';
        text += std::to_string(blocks[i]);
    }
    return text;
}

}  // namespace skyplate::service::command
