/*
 * Turns identifier bytes into hexadecimal text and back, and sums them into the RPC server key. It
 * also writes and splits the colon-separated list of identifier texts that the RPC channel sends.
 * HexText serves both the plain identifier text and grouped forms such as a serial number.
 */
#include "Protocol/DeviceIdentifier.h"

#include <cstring>

namespace skyplate::protocol {

namespace {

// The value of one hexadecimal digit in either case, or -1, which the parser counts as a bad pair.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string HexText(const uint8_t* bytes, size_t length, size_t groupBytes, char separator) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        // A separator goes before each byte that starts a new group, never before the first byte:
        // with groupBytes 2, eight bytes give XXXX-XXXX-XXXX-XXXX.
        if (groupBytes != 0 && i != 0 && i % groupBytes == 0) text += separator;
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string DeviceIdentifierText(const DeviceIdentifier& identifier) {
    return HexText(identifier.data(), identifier.size());
}

// A plain byte sum, 0 to 2040 for eight bytes, so different identifiers can share a key.
int DeviceServerKey(const DeviceIdentifier& identifier) {
    int key = 0;
    for (uint8_t byte : identifier) key += byte;
    return key;
}

bool ParseDeviceIdentifierText(const std::string& text, DeviceIdentifier& identifier, int& badPairs) {
    badPairs = 0;
    // The length is checked before any byte is touched, so a text of the wrong length leaves
    // identifier as it was.
    if (text.size() != kDeviceIdentifierTextLength) return false;
    for (size_t i = 0; i < identifier.size(); ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        // A bad pair such as G1 stores 0 and is counted, but parsing goes on and the call still
        // returns true.
        if (high < 0 || low < 0) {
            identifier[i] = 0;
            ++badPairs;
        } else {
            identifier[i] = static_cast<uint8_t>(high * 16 + low);
        }
    }
    return true;
}

int WriteDeviceList(const std::vector<std::string>& texts, uint8_t* answer, int capacity) {
    size_t written = 0;
    const size_t room = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    for (const std::string& text : texts) {
        // There must be room for the text and its colon; written never passes room, so the
        // subtraction cannot wrap.
        if (room - written < text.size() + 1) return 0;
        std::memcpy(answer + written, text.data(), text.size());
        written += text.size();
        answer[written++] = ':';
    }
    // The closing zero byte needs room too: an empty list with capacity 0 returns 0, not 1.
    if (room - written < 1) return 0;
    answer[written++] = 0;
    return static_cast<int>(written);
}

std::optional<std::vector<std::string>> ParseDeviceList(const uint8_t* answer, size_t length) {
    // Only the bytes before the first zero belong to the list.
    const void* end = std::memchr(answer, 0, length);
    if (!end) return std::nullopt;
    const std::string text(reinterpret_cast<const char*>(answer), static_cast<const uint8_t*>(end) - answer);
    std::vector<std::string> texts;
    // The loop runs to text.size() inclusive so that a last entry without a trailing colon is
    // still taken; A:B: gives A and B, and empty pieces between colons are dropped.
    for (size_t start = 0; start <= text.size();) {
        size_t colon = text.find(':', start);
        if (colon == std::string::npos) colon = text.size();
        if (colon > start) texts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    return texts;
}

}  // namespace skyplate::protocol
