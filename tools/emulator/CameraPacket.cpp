/*
 * Packs touches into a zero-filled camera packet and reads them back. Byte 0 holds the touch
 * count. Each touch takes a nine-byte record from byte 1 on, written with the protocol's 16-bit
 * helpers, so seven records end exactly at byte 63.
 */
#include "tools/emulator/CameraPacket.h"

#include <algorithm>

#include "Protocol/ByteCodec.h"

namespace skyplate::emulator {

using protocol::ReadU16;
using protocol::WriteU16;

std::vector<uint8_t> EncodeCameraPacket(const std::vector<CameraTouch>& touches) {
    std::vector<uint8_t> packet(kCameraPacketLength, 0);
    // Touches past the seventh are dropped, not rejected.
    const size_t count = std::min(touches.size(), kCameraMaxTouches);
    packet[0] = static_cast<uint8_t>(count);
    auto held = [](uint16_t v) { return std::min(v, kCameraFullRange); };
    for (size_t i = 0; i < count; ++i) {
        uint8_t* record = packet.data() + 1 + kCameraRecordLength * i;
        record[0] = touches[i].identity;
        WriteU16(record + 1, held(touches[i].x));
        WriteU16(record + 3, held(touches[i].y));
        WriteU16(record + 5, held(touches[i].width));
        WriteU16(record + 7, held(touches[i].height));
    }
    return packet;
}

std::optional<std::vector<CameraTouch>> DecodeCameraPacket(const uint8_t* bytes, size_t length) {
    // The count byte is checked before any record is read, so at most seven records are read and
    // every read stays inside the 64 bytes required.
    if (bytes == nullptr || length < kCameraDataLength || bytes[0] > kCameraMaxTouches) return std::nullopt;
    std::vector<CameraTouch> touches(bytes[0]);
    for (size_t i = 0; i < touches.size(); ++i) {
        const uint8_t* record = bytes + 1 + kCameraRecordLength * i;
        CameraTouch& t = touches[i];
        t = {record[0], ReadU16(record + 1), ReadU16(record + 3), ReadU16(record + 5), ReadU16(record + 7)};
        // Only positions are range-checked here, and one bad record rejects the whole packet.
        if (t.x > kCameraFullRange || t.y > kCameraFullRange) return std::nullopt;
    }
    return touches;
}

}  // namespace skyplate::emulator
