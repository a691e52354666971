#pragma once
// How packets travel in 64-byte HID reports.
//
// Input report (frame to host): byte 0 report id; bytes 1..4 the block header (identifier; block index in
// the high nibble and block count in the low nibble; sub-code in the low nibble and an unused nibble
// above it; checksum); bytes 5..63 the 59 data bytes of the block. A packet is its blocks' data in index
// order, always count x 59 bytes; the checksum of the last block is the sum of all packet bytes mod 256.
//
// Output report (host to frame): always one block: report id 4, the identifier, three zero bytes and a
// payload of at most 59 bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace skyplate::protocol {

constexpr size_t kReportLength = 64;
constexpr size_t kBlockHeaderLength = 4;
constexpr size_t kBlockDataLength = 59;
constexpr size_t kReportBlockOffset = 1;                                       // the block follows the report id
constexpr size_t kReportDataOffset = kReportBlockOffset + kBlockHeaderLength;  // 5
constexpr int kMaxBlockCount = 15;                                             // the count is a nibble
constexpr uint8_t kOutputReportId = 4;
constexpr uint8_t kFrameInputReportId = 3;  // what our frames put in byte 0; the host keeps it unchecked

using Report = std::array<uint8_t, kReportLength>;

// The four header bytes of a block (block = the 63 report bytes after the report id).
struct BlockHeader {
    uint8_t identifier = 0;
    int index = 0;        // 0..15
    int count = 0;        // 1..15 on a sound block
    int subCode = 0;      // low nibble of byte 2
    int upperNibble = 0;  // high nibble of byte 2, kept but not used by the host
    uint8_t checksum = 0;

    static BlockHeader Read(const uint8_t* block);
};

uint8_t PacketChecksum(const uint8_t* bytes, size_t length);

// The input reports that carry one packet: ceil(size / 59) blocks (at least one), the tail of the last
// block zero, the checksum over every block's data in the last block. None when the payload needs more
// than 15 blocks.
std::vector<Report> SplitPacket(uint8_t identifier, const std::vector<uint8_t>& payload, uint8_t subCode = 0,
                                uint8_t reportId = kFrameInputReportId);

// The host's request report. A payload is copied only when its length is 1 to 59; a longer one is not
// sent at all and the report goes out with the identifier alone.
Report MakeOutputReport(uint8_t identifier, const uint8_t* payload, size_t payloadLength);

}  // namespace skyplate::protocol
