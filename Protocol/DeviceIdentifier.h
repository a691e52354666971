#pragma once
// The frame's eight identifier bytes (configuration block, offset 2): shown as sixteen upper-case
// hexadecimal digits, two per byte in order; the RPC channel files the frame under their arithmetic sum
// and lists the attached frames by their texts. The one place where identifier texts are written and read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skyplate::protocol {

using DeviceIdentifier = std::array<uint8_t, 8>;

constexpr size_t kDeviceIdentifierTextLength = 16;

std::string DeviceIdentifierText(const DeviceIdentifier& identifier);
int DeviceServerKey(const DeviceIdentifier& identifier);

// Sixteen characters, each pair read as one hexadecimal byte (either case). False (identifier untouched)
// for a text of any other length. A pair that is not two hexadecimal digits gives the byte 0 and is
// counted in badPairs, so that a caller can take the text (the command tool) or refuse it (badPairs > 0).
bool ParseDeviceIdentifierText(const std::string& text, DeviceIdentifier& identifier, int& badPairs);

// The RPC channel's list of attached frames (the answer to its list command): each identifier text
// followed by ':', then one zero byte. Written into answer, which holds capacity bytes; returns the
// length written, 0 when the list does not fit whole (nothing of it is meant to be used then).
int WriteDeviceList(const std::vector<std::string>& texts, uint8_t* answer, int capacity);
// The texts of a list answer of length bytes, in order, empty entries skipped; none when the answer has
// no zero byte (a list cut off).
std::optional<std::vector<std::string>> ParseDeviceList(const uint8_t* answer, size_t length);

// Upper-case hexadecimal digits, two per byte; with a separator, one after every groupBytes bytes.
std::string HexText(const uint8_t* bytes, size_t length, size_t groupBytes = 0, char separator = '-');

}  // namespace skyplate::protocol
