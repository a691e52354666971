// The device blocks against byte layouts written out by hand: the offsets and byte order are the
// contract with the frame, so each is checked as bytes, both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Protocol/CalibrationBlock.h"
#include "Protocol/ConfigBlock.h"
#include "Protocol/EffectsBlock.h"
#include "Protocol/InfoBlock.h"
#include "Protocol/NvmItems.h"
#include "Protocol/PacketFraming.h"
#include "Protocol/PacketIdentifiers.h"
#include "Protocol/SoftwareModeBlock.h"
#include "Protocol/SupportBlock.h"
#include "Protocol/Version.h"

namespace skyplate::protocol {
namespace {

using Bytes = std::vector<uint8_t>;

// Copies whatever EncodeBlock returns into a vector so it compares directly with a hand-written
// layout.
template <class Block>
Bytes Encoded(const Block& block) {
    auto bytes = EncodeBlock(block);
    return Bytes(bytes.begin(), bytes.end());
}

template <class Block>
Block Decoded(const Bytes& bytes) {
    // A failed decode is recorded as a test failure, and a default block is returned so the test
    // can go on checking fields.
    std::optional<Block> block = DecodeBlock<Block>(bytes.data(), bytes.size());
    EXPECT_TRUE(block.has_value());
    return block.value_or(Block{});
}

// A block of the given size, zero except the listed bytes.
Bytes Layout(size_t size, std::initializer_list<std::pair<size_t, Bytes>> fields) {
    Bytes bytes(size, 0);
    // The caller keeps each offset plus its value's length within the size; a later field
    // overwrites an earlier one where they overlap.
    for (const auto& [offset, value] : fields) std::copy(value.begin(), value.end(), bytes.begin() + offset);
    return bytes;
}

// Each int32 is little-endian at an odd offset, so 0x11223344 at offset 11 becomes 44 33 22 11 and
// -2 becomes FE FF FF FF in two's complement; lcdSize sits at byte 35 and the two set flags
// together encode as 17 at byte 36.
TEST(DeviceBlocks, ConfigBlockPacksInt32sAtOddOffsets) {
    ConfigBlock block;
    block.unused0 = 0xAA;
    block.firmwareVersion = 26;
    block.identifier = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    block.contacts = 10;
    block.ledX = 0x11223344;
    block.ledY = 200;
    block.lineX = 3;
    block.lineY = 4;
    block.ledGapX = -2;
    block.ledGapY = 7;
    block.lcdSize = 65;
    block.setMask = ConfigBlock::kSetVersion | ConfigBlock::kSetLeds;
    Bytes expected = Layout(38, {{0, {0xAA, 26, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 10}},
                                 {11, {0x44, 0x33, 0x22, 0x11}},
                                 {15, {200, 0, 0, 0}},
                                 {19, {3, 0, 0, 0}},
                                 {23, {4, 0, 0, 0}},
                                 {27, {0xFE, 0xFF, 0xFF, 0xFF}},
                                 {31, {7, 0, 0, 0}},
                                 {35, {65, 17, 0}}});
    EXPECT_EQ(Encoded(block), expected);
    ConfigBlock back = Decoded<ConfigBlock>(expected);
    EXPECT_EQ(back.ledX, 0x11223344);
    EXPECT_EQ(back.ledGapX, -2);
    // Decoding and encoding again gives the same 38 bytes, so no byte is lost or moved on the way
    // back.
    EXPECT_EQ(Encoded(back), expected);

    // Two upper-case hex digits per identifier byte, with no separators.
    EXPECT_EQ(block.IdentifierText(), "0123456789ABCDEF");
    // The key is the plain sum of the eight identifier bytes, 960 here.
    EXPECT_EQ(block.ServerKey(), 0x01 + 0x23 + 0x45 + 0x67 + 0x89 + 0xAB + 0xCD + 0xEF);
    EXPECT_TRUE(block.IsConfigured());
    // Clearing lcdSize alone is enough to make the block count as not configured.
    block.lcdSize = 0;
    EXPECT_FALSE(block.IsConfigured());
}

TEST(DeviceBlocks, InfoBlockSerialModeAndContacts) {
    // The eight serial bytes become four dash-separated groups of two bytes each in upper-case
    // hex, so the lower-case 0x0a prints as "0A"; contacts is at byte 9 and the mode byte at 15.
    Bytes bytes = Layout(18, {{0, {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0x0a, 0xFF}}, {9, {12}}, {15, {3}}});
    InfoBlock block = Decoded<InfoBlock>(bytes);
    EXPECT_EQ(block.SerialNumberText(), "DEAD-BEEF-0001-0AFF");
    EXPECT_EQ(block.contacts, 12);
    EXPECT_EQ(block.mode, kFrameModeSoftware);
    EXPECT_STREQ(FrameModeName(block.mode), "Software-Mode");
    EXPECT_STREQ(FrameModeName(1), "Hardware-Mode");
    // The zero bytes between the fields come back as zeros, so the encoded block equals the input.
    EXPECT_EQ(Encoded(block), bytes);
}

TEST(DeviceBlocks, CalibrationBlockCornersInOrder) {
    CalibrationBlock block;
    block.enable = 1;
    block.corners[CalibrationBlock::UPPER_LEFT] = {1, 2, 3, 4};
    block.corners[CalibrationBlock::LOWER_RIGHT] = {0x7FFF, 0x0102, 0, 0xFFFF};
    // enable is an int32 at 0 and each corner is four little-endian uint16 starting at 4 + 8 ×
    // index, so LOWER_RIGHT at 28 is index 3 and its second value 0x0102 is touchY.
    Bytes expected =
        Layout(36, {{0, {1, 0, 0, 0}}, {4, {1, 0, 2, 0, 3, 0, 4, 0}}, {28, {0xFF, 0x7F, 2, 1, 0, 0, 0xFF, 0xFF}}});
    EXPECT_EQ(Encoded(block), expected);
    EXPECT_EQ(Decoded<CalibrationBlock>(expected).corners[3].touchY, 0x0102);

    struct Case {
        double fraction;
        uint16_t value;
    } cases[] = {{0.0, 0}, {0.5, 16383}, {1.0, 32767}, {-0.1, 0}, {1.5, 32767}, {std::nan(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(CalibrationBlock::ToValue(c.fraction), c.value) << c.fraction;
    EXPECT_DOUBLE_EQ(CalibrationBlock::ToFraction(32767), 1.0);
}

// Floats go out as their IEEE bit patterns in little-endian order, so 1.0f (0x3F800000) is stored
// as 00 00 80 3F; 1500 is stored as DC 05 and 500 as F4 01.
TEST(DeviceBlocks, EffectsBlockFloatsAreLittleEndianIeee) {
    EffectsBlock block;
    block.maxBlobs = 10;
    block.minBlobSize = 1.0f;   // 0x3F800000
    block.maxBlobSize = -2.0f;  // 0xC0000000
    block.maxBlobDistance = 0.5f;
    block.rightClick = 1;
    block.rightClickDelay = 1500;
    block.rightClickRange = 1.5f;  // 0x3FC00000
    block.doubleClickDelay = 500;
    block.smooth = 3;
    Bytes expected = Layout(36, {{0, {10, 0, 0, 0}},
                                 {4, {0, 0, 0x80, 0x3F}},
                                 {8, {0, 0, 0, 0xC0}},
                                 {12, {0, 0, 0, 0x3F}},
                                 {16, {1, 0, 0, 0}},
                                 {20, {0xDC, 0x05, 0, 0}},
                                 {24, {0, 0, 0xC0, 0x3F}},
                                 {28, {0xF4, 0x01, 0, 0}},
                                 {32, {3, 0, 0, 0}}});
    EXPECT_EQ(Encoded(block), expected);
    EXPECT_FLOAT_EQ(Decoded<EffectsBlock>(expected).rightClickRange, 1.5f);
}

TEST(DeviceBlocks, SoftwareModeBlockKeepsTheBytesTheHostDoesNotUse) {
    // The bytes 0x5A and 0xA5 at offsets 5 and 6 match no field checked here but must survive the
    // round trip; the IP address is bytes 1 to 4, and 0x0D05 = 3333 and 0x0BB8 = 3000 are the
    // ports.
    Bytes bytes = Layout(31, {{0, {1, 127, 0, 0, 1, 0x5A, 0xA5}},
                              {7, {0x05, 0x0D, 0, 0}},
                              {11, {0xB8, 0x0B, 0, 0}},
                              {15, {1, 0, 0, 0}},
                              {19, {0, 0, 0, 0}},
                              {23, {1, 0, 0, 0}},
                              {27, {1, 0, 0, 0}}});
    SoftwareModeBlock block = Decoded<SoftwareModeBlock>(bytes);
    EXPECT_EQ(block.ipAddress, (std::array<uint8_t, 4>{127, 0, 0, 1}));
    EXPECT_EQ(block.udpPort, 3333);
    EXPECT_EQ(block.tcpPort, 3000);
    EXPECT_EQ(block.tuioTcpMode, 1);
    EXPECT_EQ(block.tuioUdpMode, 0);
    EXPECT_EQ(block.mouseEnabled, 1);
    EXPECT_EQ(block.win7Mode, 1);
    block.tuioUdpMode = 1;  // a block read, changed and written back carries bytes 5 and 6 along
    // Byte 19 is tuioUdpMode's low byte, so changing both keeps the expected bytes equal to the
    // changed block.
    bytes[19] = 1;
    EXPECT_EQ(Encoded(block), bytes);
}

TEST(DeviceBlocks, ShortAnswersDecodeToNothing) {
    // 37 bytes is one short of a ConfigBlock's 38 and also too short for a 42-byte SupportBlock; a
    // null pointer gives nothing even with a full 48-byte length.
    Bytes bytes(37, 0);
    EXPECT_FALSE(DecodeBlock<ConfigBlock>(bytes.data(), bytes.size()));
    EXPECT_FALSE(DecodeBlock<SupportBlock>(bytes.data(), bytes.size()));
    EXPECT_FALSE(DecodeBlock<NvmItemRecord>(nullptr, 48));
    bytes.push_back(0);
    EXPECT_TRUE(DecodeBlock<ConfigBlock>(bytes.data(), bytes.size()));
}

// The colon-separated fields are split and empty ones dropped; only a first field that is exactly
// the lower-case "camera" selects Camera, and everything else, the empty text included, falls to
// Infrared.
TEST(SupportBlockText, FirstFieldChoosesTheSensingTechnology) {
    struct Case {
        std::string text;
        SensingTechnology technology;
    } cases[] = {
        {"camera:IRB-2:1.4", SensingTechnology::Camera},
        {"::camera", SensingTechnology::Camera},  // empty fields are dropped
        {"infrared:IR-65", SensingTechnology::Infrared},
        {"", SensingTechnology::Infrared},
        {"Camera", SensingTechnology::Infrared},  // exactly "camera"
        {"cameras:x", SensingTechnology::Infrared},
    };
    for (const Case& c : cases) {
        SupportBlock block;
        block.SetDescriptionText(c.text);
        EXPECT_EQ(block.Technology(), c.technology) << c.text;
    }
}

TEST(SupportBlockText, LayoutAndATextWithoutTerminator) {
    // A uint32 minimum host version at byte 0 is followed by 38 bytes of description text, ending
    // at the first zero.
    Bytes bytes = Layout(42, {{0, {26, 0, 0, 0}}, {4, {'c', 'a', 'm', 'e', 'r', 'a', ':', 'x'}}});
    SupportBlock block = Decoded<SupportBlock>(bytes);
    EXPECT_EQ(block.minimumHostVersion, 26);
    EXPECT_EQ(block.DescriptionText(), "camera:x");
    EXPECT_EQ(block.DescriptionFields(), (std::vector<std::string>{"camera", "x"}));

    Bytes unterminated(42, 'a');
    // Text with no zero byte fills all 38 bytes, but a set text is cut to 37, one fewer than a
    // decoded text can fill.
    EXPECT_EQ(Decoded<SupportBlock>(unterminated).DescriptionText(), std::string(38, 'a'));
    block.SetDescriptionText(std::string(50, 'b'));
    EXPECT_EQ(block.DescriptionText(), std::string(37, 'b'));
}

TEST(NvmItems, RecordLayoutAndWrite) {
    CpldConfigItem cpld;
    cpld.valid = 1;
    cpld.tgps = 0x01020304;
    cpld.rxBlockIndex = 5;
    cpld.txBlockIndex = 6;
    NvmItemRecord record = NvmItemRecord::ForWrite(NVM_INDEX_CPLD_CFG, cpld);
    // The record is 48 bytes: the index at 0 (3 here), the size 40 at 4, the tag 00 99 FC FC at 8,
    // and the item data from 12. Inside the data, tgps is unaligned at data byte 1, right after
    // valid.
    Bytes expected = Layout(48, {{0, {3, 0, 0, 0, 40, 0, 0, 0, 0x00, 0x99, 0xFC, 0xFC}}, {12, {1, 4, 3, 2, 1, 5, 6}}});
    EXPECT_EQ(Encoded(record), expected);
    // A read request carries only the index (18 here): size, tag and data stay zero.
    EXPECT_EQ(Encoded(NvmItemRecord::ForRead(NVM_INDEX_ORIENTATION)), Layout(48, {{0, {18}}}));
    EXPECT_EQ(Decoded<NvmItemRecord>(expected).DataAs<CpldConfigItem>()->tgps, 0x01020304);
}

TEST(NvmItems, AnswerWithAnotherTagHoldsNoItem) {
    // Byte 8 differs from the valid tag, so the record holds no item even though its data reads as
    // size 28 and orientation 2.
    Bytes bytes = Layout(48, {{0, {18}}, {8, {0x01, 0x99, 0xFC, 0xFC}}, {12, {28, 0, 0, 0, 2, 0, 0, 0}}});
    NvmItemRecord record = Decoded<NvmItemRecord>(bytes);
    EXPECT_FALSE(record.HasValidTag());
    EXPECT_FALSE(record.DataAs<OrientationItem>());
    EXPECT_EQ(OrientationQuarterTurns(record), 0);
    EXPECT_EQ(OrientationQuarterTurns(std::nullopt), 0);  // no answer at all
}

TEST(NvmItems, OrientationNeedsSize28AndTakesQuarterTurnsOrDegrees) {
    struct Case {
        uint32_t size;
        int32_t orientation;
        int quarterTurns;
    } cases[] = {{28, 0, 0}, {28, 1, 1},  {28, 3, 3},  {28, 90, 1}, {28, 180, 2}, {28, 270, 3},
                 {28, 4, 0}, {28, -1, 0}, {28, 45, 0}, {27, 2, 0},  {0, 2, 0},    {29, 90, 0}};
    for (const Case& c : cases) {
        OrientationItem item;
        item.size = c.size;
        item.orientation = c.orientation;
        NvmItemRecord record = NvmItemRecord::ForWrite(NVM_INDEX_ORIENTATION, item);
        EXPECT_EQ(OrientationQuarterTurns(record), c.quarterTurns) << c.size << " " << c.orientation;
    }
}

TEST(NvmItems, FrameBoxCpldListsAndPointCalibration) {
    NvmItemRecord record = NvmItemRecord::ForRead(NVM_INDEX_FRAME_BOX_MODLE);
    // ForRead leaves the tag zero, and DataAs refuses a record without a valid tag, so the tag is
    // set by hand.
    record.tag = NvmItemRecord::kTag;
    record.data[4] = 0x34;
    record.data[5] = 0x12;
    record.data[10] = 7;
    FrameBoxItem box = *record.DataAs<FrameBoxItem>();
    // extraY is the little-endian uint16 at data bytes 4 and 5, and extraX is read from data byte
    // 10.
    EXPECT_EQ(box.extraY, 0x1234);
    EXPECT_EQ(box.extraX, 7);

    record.data.fill(0);
    record.data[0] = 200;  // a count past 20 never reads past the list
    record.data[21] = 9;
    CpldRxItem rx = *record.DataAs<CpldRxItem>();
    EXPECT_EQ(rx.BlockCount(), kMaxCpldBlocks);
    EXPECT_EQ(rx.offset, 9);

    record.data.fill(0);
    // All-zero points count as not calibrated; a single nonzero byte is enough to count as
    // calibrated.
    EXPECT_FALSE(record.DataAs<PointCalibrationItem>()->IsCalibrated());
    record.data[35] = 1;  // y of the ninth point
    PointCalibrationItem points = *record.DataAs<PointCalibrationItem>();
    EXPECT_TRUE(points.IsCalibrated());
    EXPECT_EQ(points.points[8].y, 0x0100);
}

TEST(Versions, MajorTimesTenPlusMinor) {
    // A version byte holds major × 10 + minor, so 26 is 2.6 and 20 prints as "2.0".
    EXPECT_EQ(VersionMajor(26), 2);
    EXPECT_EQ(VersionMinor(26), 6);
    EXPECT_EQ(VersionText(20), "2.0");
}

TEST(PacketFraming, SplitsIntoBlocksWithTheChecksumInTheLast) {
    struct Case {
        size_t payload;
        size_t blocks;
    } cases[] = {{0, 1}, {1, 1}, {59, 1}, {60, 2}, {885, 15}, {886, 0}};
    for (const Case& c : cases) {
        Bytes payload(c.payload);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + 1);
        std::vector<Report> reports = SplitPacket(PACKET_IDEN_GET_CONFIG, payload, 0x5);
        ASSERT_EQ(reports.size(), c.blocks) << c.payload;
        Bytes joined;
        for (size_t i = 0; i < reports.size(); ++i) {
            // Byte 0 is the report id, the block header is read from bytes 1 to 4, and the payload
            // starts at byte 5.
            BlockHeader header = BlockHeader::Read(reports[i].data() + 1);
            EXPECT_EQ(reports[i][0], kFrameInputReportId);
            EXPECT_EQ(header.identifier, PACKET_IDEN_GET_CONFIG);
            EXPECT_EQ(header.index, static_cast<int>(i));
            EXPECT_EQ(header.count, static_cast<int>(c.blocks));
            EXPECT_EQ(header.subCode, 5);
            joined.insert(joined.end(), reports[i].begin() + 5, reports[i].end());
        }
        if (reports.empty()) continue;
        // The joined chunks include the zero padding of the last report, so only the payload's
        // length is compared.
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), joined.begin()));
        // The checksum is taken over all joined bytes, padding included, and goes in byte 4 of the
        // last report.
        EXPECT_EQ(reports.back()[4], PacketChecksum(joined.data(), joined.size()));
    }
}

TEST(PacketFraming, OutputReportCarriesPayloadsOfOneTo59Bytes) {
    Bytes payload(60, 0xEE);
    struct Case {
        size_t length;
        bool copied;
    } cases[] = {{0, false}, {1, true}, {59, true}, {60, false}};
    for (const Case& c : cases) {
        Report report = MakeOutputReport(PACKET_IDEN_SET_CONFIG, payload.data(), c.length);
        EXPECT_EQ(report[0], kOutputReportId);
        EXPECT_EQ(report[1], PACKET_IDEN_SET_CONFIG);
        // Bytes 2 to 4 stay zero in an output report, whatever the payload.
        EXPECT_EQ(report[2] | report[3] | report[4], 0);
        size_t nonZero = std::count(report.begin() + 5, report.end(), 0xEE);
        EXPECT_EQ(nonZero, c.copied ? c.length : 0) << c.length;
    }
}

}  // namespace
}  // namespace skyplate::protocol
