#pragma once
// Information block, 18 bytes: answer of PACKET_IDEN_GET_INFO. Bytes 8, 10 to 14, 16 and 17 are reserved.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include "Protocol/DeviceIdentifier.h"

namespace skyplate::protocol {

struct InfoBlock {
    static constexpr size_t kSize = 18;

    std::array<uint8_t, 8> serialNumber{};
    uint8_t contacts = 0;  // the touch limit that sessions apply
    uint8_t mode = 0;      // current frame mode (kFrameModeSoftware = 3)

    // "0123-4567-89AB-CDEF": upper-case hexadecimal in groups of four digits.
    std::string SerialNumberText() const { return HexText(serialNumber.data(), serialNumber.size(), 2, '-'); }

    template <class Block, class Io>
    static void Layout(Block& b, Io& io) {
        io.Field(0, b.serialNumber);
        io.Field(9, b.contacts);
        io.Field(15, b.mode);
    }
};

}  // namespace skyplate::protocol
