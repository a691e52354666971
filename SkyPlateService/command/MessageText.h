#pragma once
// How the command tool reads numbers, addresses and block lists out of the texts of Message.xml and writes
// them back (identifiers: Protocol/DeviceIdentifier.h). Pure helpers: no file, no frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skyplate::service::command {

// A leading decimal integer as the C library's atoi reads it (white space, sign, digits, stopping at the
// first character that does not fit); 0 when there are no digits. Values beyond 32 bits saturate.
int32_t DecimalValue(const std::string& text);

// A whole text that is one decimal integer within 32 bits (sign and surrounding white space allowed);
// nothing for any other text, so that a caller can refuse it instead of acting on a saturated value.
std::optional<int32_t> StrictDecimalValue(const std::string& text);

// Up to four decimal numbers separated by dots ("192.168.1.20"), the low 8 bits of each; reading stops at
// the first number that is missing, and the bytes it did not reach stay 0.
std::array<uint8_t, 4> ParseDottedAddress(const std::string& text);
std::string DottedAddressText(const std::array<uint8_t, 4>& address);  // "%d.%d.%d.%d"

// A block list "3:4:5": split at every ":", each part read as a decimal number with its low 8 bits kept.
// The empty text is the empty list.
std::vector<uint8_t> ParseBlockList(const std::string& text);
std::string BlockListText(const uint8_t* blocks, size_t count);

}  // namespace skyplate::service::command
