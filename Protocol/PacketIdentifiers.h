#pragma once
// The packet identifiers of the conversation with the frame (one byte on the wire), and the frame modes.
// A request waits for the answer that carries its own identifier; "no wait" packets get none.
#include <cstdint>

namespace skyplate::protocol {

enum PacketIdentifier : uint8_t {
    PACKET_IDEN_TOUCH_DATA = 10,       // frame, unsolicited: one raw scan per scan in software mode
    PACKET_IDEN_GET_CONFIG = 16,       // answer: ConfigBlock
    PACKET_IDEN_SET_CONFIG = 17,       // payload: ConfigBlock with its set mask; answer: 1 byte, non-zero = accepted
    PACKET_IDEN_GET_INFO = 18,         // answer: InfoBlock
    PACKET_IDEN_IDLE = 20,             // frame, unsolicited idle notice; lands in the answer queue, unused
    PACKET_IDEN_SWITCH_MODE = 21,      // payload: 1 byte mode; answer: 1 byte mode after the switch
    PACKET_IDEN_GET_MODE = 22,         // answer: 1 byte mode
    PACKET_IDEN_SET_CALIBRATION = 23,  // payload: CalibrationBlock; answer: 1 byte
    PACKET_IDEN_GET_CALIBRATION = 24,  // answer: CalibrationBlock
    PACKET_IDEN_SET_EFFECTS = 25,      // payload: EffectsBlock; answer: 1 byte, non-zero = accepted
    PACKET_IDEN_GET_EFFECTS = 26,      // answer: EffectsBlock
    PACKET_IDEN_SET_SOFTWARE_MODE_INFO = 27,  // payload: SoftwareModeBlock; answer: 1 byte
    PACKET_IDEN_GET_SOFTWARE_MODE_INFO = 28,  // answer: SoftwareModeBlock
    PACKET_IDEN_SLEEP = 29,                   // answer: 1 byte; none when the firmware has no sleep mode
    PACKET_IDEN_WAKE = 31,                    // answer: 1 byte
    PACKET_IDEN_READ_NVM = 49,                // payload and answer: NvmItemRecord (only the item number is read)
    PACKET_IDEN_WRITE_NVM = 50,               // payload: NvmItemRecord; answer: 1 byte
    PACKET_IDEN_APPLY_CPLD = 51,              // answer: 1 byte; sent after writing the CPLD items 3 to 6
    PACKET_IDEN_WATCHDOG_ON = 52,             // no wait
    PACKET_IDEN_FEED_WATCHDOG = 54,           // no wait
    PACKET_IDEN_GET_MIN_SUPPORT = 56,         // answer: SupportBlock
    PACKET_IDEN_RESET = 58,                   // no wait; the frame restarts
};

// Answer lengths that requesters take from the start of an answer packet.
constexpr int kOneByteAnswerLength = 1;

// Byte 15 of the information block, payload and answer of PACKET_IDEN_SWITCH_MODE and _GET_MODE.
// In software mode the frame sends raw scans and the host computes the touches; any other value is a
// hardware mode in which no raw data reaches the host.
constexpr uint8_t kFrameModeSoftware = 3;
inline const char* FrameModeName(uint8_t mode) {
    return mode == kFrameModeSoftware ? "Software-Mode" : "Hardware-Mode";
}

}  // namespace skyplate::protocol
