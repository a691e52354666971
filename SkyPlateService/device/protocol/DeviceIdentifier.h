#pragma once
// The frame's eight identifier bytes (configuration block, offset 2): shown as sixteen upper-case
// hexadecimal digits, two per byte in order; the RPC channel files the frame under their arithmetic sum.
#include <array>
#include <cstdint>
#include <string>

namespace skyplate::protocol {

using DeviceIdentifier = std::array<uint8_t, 8>;

std::string DeviceIdentifierText(const DeviceIdentifier& identifier);
int DeviceServerKey(const DeviceIdentifier& identifier);

// Upper-case hexadecimal digits, two per byte; with a separator, one after every groupBytes bytes.
std::string HexText(const uint8_t* bytes, size_t length, size_t groupBytes = 0, char separator = '-');

}  // namespace skyplate::protocol
