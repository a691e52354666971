#pragma once
// Configuration block, 38 bytes: answer of PACKET_IDEN_GET_CONFIG, payload of PACKET_IDEN_SET_CONFIG.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include "Protocol/DeviceIdentifier.h"

namespace skyplate::protocol {

struct ConfigBlock {
    static constexpr size_t kSize = 38;

    // Bits of the set mask: which fields a PACKET_IDEN_SET_CONFIG writes.
    static constexpr uint16_t kSetVersion = 1;
    static constexpr uint16_t kSetIdentifier = 2;
    static constexpr uint16_t kSetContacts = 8;
    static constexpr uint16_t kSetLeds = 16;

    uint8_t unused0 = 0;          // kept as read, so that a block written back carries it unchanged
    uint8_t firmwareVersion = 0;  // major x 10 + minor
    DeviceIdentifier identifier{};
    uint8_t contacts = 0;  // most touches the frame reports
    int32_t ledX = 0;      // LEDs along X
    int32_t ledY = 0;
    int32_t lineX = 0;  // beams per X LED
    int32_t lineY = 0;
    int32_t ledGapX = 0;  // receiver shift per beam direction on X
    int32_t ledGapY = 0;
    uint8_t lcdSize = 0;   // screen diagonal in inches; 0 = the frame was never configured
    uint16_t setMask = 0;  // only meaningful in the payload of PACKET_IDEN_SET_CONFIG

    bool IsConfigured() const { return lcdSize != 0; }
    std::string IdentifierText() const { return DeviceIdentifierText(identifier); }
    int ServerKey() const { return DeviceServerKey(identifier); }

    template <class Block, class Io>
    static void Layout(Block& b, Io& io) {
        io.Field(0, b.unused0);
        io.Field(1, b.firmwareVersion);
        io.Field(2, b.identifier);
        io.Field(10, b.contacts);
        io.Field(11, b.ledX);
        io.Field(15, b.ledY);
        io.Field(19, b.lineX);
        io.Field(23, b.lineY);
        io.Field(27, b.ledGapX);
        io.Field(31, b.ledGapY);
        io.Field(35, b.lcdSize);
        io.Field(36, b.setMask);
    }
};

}  // namespace skyplate::protocol
