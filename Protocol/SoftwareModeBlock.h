#pragma once
// Software-mode block, 31 bytes: answer of PACKET_IDEN_GET_SOFTWARE_MODE_INFO, payload of _SET_.
#include <array>
#include <cstddef>
#include <cstdint>

namespace skyplate::protocol {

struct SoftwareModeBlock {
    static constexpr size_t kSize = 31;

    uint8_t ipType = 0;
    std::array<uint8_t, 4> ipAddress{};  // a.b.c.d
    std::array<uint8_t, 2> unused5{};    // kept as read, so that a block written back carries them
    int32_t udpPort = 0;
    int32_t tcpPort = 0;       // XML touch stream
    int32_t tuioTcpMode = 0;   // XML touch stream on
    int32_t tuioUdpMode = 0;   // TUIO over UDP on
    int32_t mouseEnabled = 0;  // mouse simulation on
    int32_t win7Mode = 0;      // Windows 7 touch reports on

    template <class Block, class Io>
    static void Layout(Block& b, Io& io) {
        io.Field(0, b.ipType);
        io.Field(1, b.ipAddress);
        io.Field(5, b.unused5);
        io.Field(7, b.udpPort);
        io.Field(11, b.tcpPort);
        io.Field(15, b.tuioTcpMode);
        io.Field(19, b.tuioUdpMode);
        io.Field(23, b.mouseEnabled);
        io.Field(27, b.win7Mode);
    }
};

}  // namespace skyplate::protocol
