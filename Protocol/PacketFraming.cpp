/*
 * Reads block headers from input reports, splits a packet's payload into input reports and builds
 * the host's one-block output report. SplitPacket writes index and count into one byte as nibbles,
 * and BlockHeader::Read takes that byte apart the same way. PacketChecksum gives the byte that
 * SplitPacket puts in the last block.
 */
#include "Protocol/PacketFraming.h"

#include <algorithm>

namespace skyplate::protocol {

BlockHeader BlockHeader::Read(const uint8_t* block) {
    BlockHeader header;
    header.identifier = block[0];
    // A header byte of 0x23 reads as index 2 and count 3.
    header.index = block[1] >> 4;
    header.count = block[1] & 0x0F;
    header.subCode = block[2] & 0x0F;
    header.upperNibble = block[2] >> 4;
    header.checksum = block[3];
    return header;
}

uint8_t PacketChecksum(const uint8_t* bytes, size_t length) {
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i) sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

std::vector<Report> SplitPacket(uint8_t identifier, const std::vector<uint8_t>& payload, uint8_t subCode,
                                uint8_t reportId) {
    // A 120-byte payload gives (120 + 58) / 59 = 3 blocks, and an empty one still gives 1. More
    // than 885 bytes would need over 15 blocks, which the count nibble cannot hold, so no reports
    // are returned.
    size_t count = std::max<size_t>(1, (payload.size() + kBlockDataLength - 1) / kBlockDataLength);
    if (count > static_cast<size_t>(kMaxBlockCount)) return {};
    std::vector<Report> reports(count, Report{});
    for (size_t index = 0; index < count; ++index) {
        Report& report = reports[index];
        report[0] = reportId;
        report[1] = identifier;
        // Index is below count, and count is at most 15, so both fit their nibbles: index 1 of 3
        // gives 0x13.
        report[2] = static_cast<uint8_t>((index << 4) | count);
        report[3] = static_cast<uint8_t>(subCode & 0x0F);
        size_t from = index * kBlockDataLength;
        // Only the single block of an empty payload starts at or past the payload's end, and it
        // copies nothing.
        size_t take = from < payload.size() ? std::min(kBlockDataLength, payload.size() - from) : 0;
        std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(from), take, report.begin() + kReportDataOffset);
    }
    // The zero tail adds nothing to the sum, so the payload alone gives the packet's checksum.
    reports.back()[4] = PacketChecksum(payload.data(), payload.size());
    return reports;
}

Report MakeOutputReport(uint8_t identifier, const uint8_t* payload, size_t payloadLength) {
    Report report{};
    report[0] = kOutputReportId;
    report[1] = identifier;
    // A null payload, an empty one or one over 59 bytes leaves all the data bytes zero.
    if (payload != nullptr && payloadLength >= 1 && payloadLength <= kBlockDataLength)
        std::copy_n(payload, payloadLength, report.begin() + kReportDataOffset);
    return report;
}

}  // namespace skyplate::protocol
