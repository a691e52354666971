/*
 * Turns the frame's identifier bytes into text, each byte as its high then low hexadecimal digit,
 * and into the RPC server key, their plain sum.
 */
#include "SkyPlateService/device/protocol/DeviceIdentifier.h"

namespace skyplate::protocol {

std::string HexText(const uint8_t* bytes, size_t length, size_t groupBytes, char separator) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        // The separator goes before each byte whose index is a non-zero multiple of groupBytes:
        // with 2, bytes AB CD EF give ABCD-EF.
        if (groupBytes != 0 && i != 0 && i % groupBytes == 0) text += separator;
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string DeviceIdentifierText(const DeviceIdentifier& identifier) {
    return HexText(identifier.data(), identifier.size());
}

int DeviceServerKey(const DeviceIdentifier& identifier) {
    int key = 0;
    for (uint8_t byte : identifier) key += byte;
    return key;
}

}  // namespace skyplate::protocol
