#pragma once
// The camera touch packet: what a camera frame sends per scan in software mode, and what the camera-core
// stand-in decodes (layout in the README, "Camera touch packet"). 2 blocks; data in bytes 0..63.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace skyplate::emulator {

struct CameraTouch {
    uint8_t identity = 0;  // 0..47
    uint16_t x = 0;        // 0..32767 across the active area
    uint16_t y = 0;        // 0..32767 down the active area
    uint16_t width = 0;    // 0..32767 of the active area's width
    uint16_t height = 0;   // 0..32767 of the active area's height
};

constexpr size_t kCameraPacketLength = 118;  // two blocks
constexpr size_t kCameraDataLength = 64;     // what the service hands to the camera core
constexpr size_t kCameraMaxTouches = 7;
constexpr size_t kCameraRecordLength = 9;
constexpr uint16_t kCameraFullRange = 32767;

// At most seven touches are written; values above 32767 are held at 32767.
std::vector<uint8_t> EncodeCameraPacket(const std::vector<CameraTouch>& touches);
// The touches of the first bytes of a packet; none when fewer than 64 bytes are given, the count is
// above 7 or a position is above 32767 (as the stand-in treats a malformed packet).
std::optional<std::vector<CameraTouch>> DecodeCameraPacket(const uint8_t* bytes, size_t length);

}  // namespace skyplate::emulator
