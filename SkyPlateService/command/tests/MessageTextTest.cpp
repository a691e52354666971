// Reading numbers, addresses and block lists out of Message.xml texts, and the key mappings
// that need no frame: the configuration groups, the calibration fractions and the CPLD block lists.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <memory>

#include "SkyPlateService/command/MessageText.h"
#include "SkyPlateService/command/SettingsKeys.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"

namespace skyplate::service::command {
namespace {

using protocol::ConfigBlock;

// Leading blanks and a sign are accepted, and reading stops at the first non-digit. So "3abc"
// gives 3 and "0x1F" gives 0, since reading stops at the x. Values out of range saturate to the
// int32 limits instead of wrapping.
TEST(MessageText, DecimalValueReadsLikeAtoiAndSaturates) {
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {{"7", 7},
                          {"  -12", -12},
                          {"3abc", 3},
                          {"abc", 0},
                          {"", 0},
                          {"0x1F", 0},
                          {"+5", 5},
                          {"99999999999", INT32_MAX},
                          {"-99999999999", INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(DecimalValue(c.text), c.value) << "[" << c.text << "]";
}

// The whole text must be a number, with only surrounding blanks and one sign allowed. "3abc" gives
// 3 in DecimalValue but nullopt here. Anything outside int32, such as 2147483648, also gives
// nullopt.
TEST(MessageText, StrictDecimalValueTakesOnlyAWhole32BitNumber) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    const Case cases[] = {{"7", 7},
                          {" -12 ", -12},
                          {"+5", 5},
                          {"2147483647", INT32_MAX},
                          {"-2147483648", INT32_MIN},
                          {"2147483648", std::nullopt},
                          {"-99999999999", std::nullopt},
                          {"99999999999999999999999", std::nullopt},
                          {"3abc", std::nullopt},
                          {"abc", std::nullopt},
                          {"", std::nullopt},
                          {"0x1F", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(StrictDecimalValue(c.text), c.value) << "[" << c.text << "]";
}

// Each part keeps its low 8 bits: 256 gives 0, 257 gives 1 and -1 gives 255. An empty part, as in
// "1..2.3", stops parsing and leaves the rest 0. A fifth part is ignored, and text with no digits
// gives all zeros.
TEST(MessageText, DottedAddressStopsAtTheFirstMissingNumber) {
    struct Case {
        const char* text;
        std::array<uint8_t, 4> address;
    };
    const Case cases[] = {{"192.168.1.20", {192, 168, 1, 20}},
                          {"0", {0, 0, 0, 0}},
                          {"10.1", {10, 1, 0, 0}},
                          {"1..2.3", {1, 0, 0, 0}},
                          {"256.257.-1.7", {0, 1, 255, 7}},
                          {"host", {0, 0, 0, 0}},
                          {"1.2.3.4.5", {1, 2, 3, 4}}};
    for (const Case& c : cases) EXPECT_EQ(ParseDottedAddress(c.text), c.address) << c.text;
    // The text form is four plain decimals joined by dots, with no padding.
    EXPECT_EQ(DottedAddressText({192, 168, 0, 255}), "192.168.0.255");
}

TEST(MessageText, BlockListsSplitAtEveryColonAndTheEmptyTextIsTheEmptyList) {
    EXPECT_EQ(ParseBlockList("3:4:5"), (std::vector<uint8_t>{3, 4, 5}));
    EXPECT_EQ(ParseBlockList(""), std::vector<uint8_t>{});
    EXPECT_EQ(ParseBlockList("7"), std::vector<uint8_t>{7});
    // Every colon starts a new entry, so "1::258:x" has four. An empty entry gives 0, 258 keeps
    // its low byte 2 (258 - 256), and "x" gives 0.
    EXPECT_EQ(ParseBlockList("1::258:x"), (std::vector<uint8_t>{1, 0, 2, 0}));  // low 8 bits, no digits 0
    const uint8_t blocks[] = {3, 4, 5};
    EXPECT_EQ(BlockListText(blocks, 3), "3:4:5");
    // A count of zero gives the empty text, which ParseBlockList reads back as the empty list.
    EXPECT_EQ(BlockListText(blocks, 0), "");
}

TEST(CalibrationKeys, FractionsAreTruncatedInFloatAndHeldToTheFullRange) {
    struct Case {
        float fraction;
        uint16_t value;
    };
    // The fraction is scaled by 32767 and truncated. 0.5 × 32767 = 16383.5 gives 16383, and 0.25 ×
    // 32767 = 8191.75 gives 8191. Negative values and NaN give 0, and anything above 1 gives
    // 32767.
    const Case cases[] = {{0.5f, 16383}, {1.0f, 32767}, {0.0f, 0},      {0.25f, 8191},
                          {-0.5f, 0},    {1.5f, 32767}, {1e30f, 32767}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(CornerValue(c.fraction), c.value) << c.fraction;
    // The reverse mapping divides by 32767, so the top value is exactly 1.0.
    EXPECT_FLOAT_EQ(CornerFraction(32767), 1.0f);
}

// A Message.xml written by the test in a temporary file.
class KeysOnFile : public ::testing::Test {
protected:
    // Each call overwrites m.xml in the temporary folder. A failed Load is reported as a test
    // failure, but the file object is still returned.
    std::unique_ptr<MessageFile> Load(const std::string& xml) {
        std::ofstream(folder_ / "m.xml") << xml;
        auto message = std::make_unique<MessageFile>(folder_ / "m.xml");
        EXPECT_TRUE(message->Load());
        return message;
    }

    skyplate::tests::TempFolder folder_;
};

// What a writer puts into a file, a reader takes back into the same field: the two walk one list.
template <class Keys, class Block>
Block ReadBack(MessageFile& message, const Block& written) {
    // The writer and the reader work on the same MessageFile object. The reader starts from a
    // default Block, so any field the key list skips comes back with its default value.
    WriteKeys<Keys>(message, written);
    Block read;
    EXPECT_TRUE(ReadKeys<Keys>(message, read));
    return read;
}

TEST_F(KeysOnFile, EveryListReadsBackWhatItWrote) {
    std::unique_ptr<MessageFile> file = Load("<INFO></INFO>");
    MessageFile& message = *file;
    protocol::EffectsBlock effects;
    effects.maxBlobs = 7;
    effects.minBlobSize = 0.25f;
    effects.maxBlobSize = 40.5f;
    effects.maxBlobDistance = 50;
    effects.rightClick = 1;
    effects.rightClickDelay = 1500;
    effects.rightClickRange = 1.5f;
    effects.doubleClickDelay = -500;
    effects.smooth = 3;
    // Comparing the encoded bytes checks every field of the block in one go. The values are all
    // different from the defaults, including a negative doubleClickDelay, so a field left out of
    // the list would show up.
    EXPECT_EQ(protocol::EncodeBlock(ReadBack<protocol::EffectsKeys>(message, effects)), protocol::EncodeBlock(effects));

    protocol::CalibrationBlock calibration;
    calibration.enable = 1;
    // The extremes 0 and 32767, along with 16383 and 1, are expected to come back unchanged
    // through the fraction keys.
    calibration.corners[protocol::CalibrationBlock::UPPER_RIGHT] = {32767, 0, 16383, 1};
    calibration.corners[protocol::CalibrationBlock::LOWER_LEFT] = {0, 32767, 1, 16383};
    EXPECT_EQ(protocol::EncodeBlock(ReadBack<protocol::CalibrationKeys>(message, calibration)),
              protocol::EncodeBlock(calibration));

    protocol::SoftwareModeBlock modes;
    modes.ipType = 2;
    modes.ipAddress = {192, 168, 1, 20};
    modes.udpPort = 3333;
    modes.tcpPort = 3000;
    modes.tuioTcpMode = 1;
    modes.win7Mode = 1;
    EXPECT_EQ(protocol::EncodeBlock(ReadBack<protocol::SoftwareModeKeys>(message, modes)),
              protocol::EncodeBlock(modes));

    protocol::PenConfigItem pen;
    pen.penEnable = 1;
    // The pen item is compared only by penEnable, the one field given a value.
    EXPECT_EQ(ReadBack<protocol::PenConfigKeys>(message, pen).penEnable, 1u);

    // rxH is left at its defaults; the check below expects it to read back as defaults too.
    CpldAreas areas;
    areas.config = {1, -2, 3, 4};
    areas.tx.count = 2;
    areas.tx.blocks = {9, 8};
    areas.rxW.count = 1;
    areas.rxW.blocks = {200};
    areas.rxW.offset = 5;
    areas.rxW.dataOffset = 6;
    const CpldAreas read = ReadBack<protocol::CpldKeys>(message, areas);
    EXPECT_EQ(protocol::EncodeBlock(read.config), protocol::EncodeBlock(areas.config));
    EXPECT_EQ(protocol::EncodeBlock(read.tx), protocol::EncodeBlock(areas.tx));
    EXPECT_EQ(protocol::EncodeBlock(read.rxH), protocol::EncodeBlock(areas.rxH));
    EXPECT_EQ(protocol::EncodeBlock(read.rxW), protocol::EncodeBlock(areas.rxW));
}

// A block as a frame would report it. unused0 marks a byte the keys never touch. setMask 0xFFFF
// shows whether ApplyFullConfigKeys replaces the mask.
ConfigBlock FrameBlock() {
    ConfigBlock block;
    block.unused0 = 0xA5;
    block.firmwareVersion = 26;
    block.identifier = {0x5A, 0x4B, 0x10, 0x01, 0, 0, 0, 1};
    block.contacts = 10;
    block.ledX = 100;
    block.ledY = 60;
    block.lineX = 5;
    block.lineY = 5;
    block.ledGapX = 2;
    block.ledGapY = 3;
    block.lcdSize = 65;
    block.setMask = 0xFFFF;
    return block;
}

// The SKYPCONFIG keys with the given enable texts and identifier value.
std::string ConfigXml(const std::string& version, const std::string& contacts, const std::string& leds,
                      const std::string& id, const std::string& idValue = "0011223344556677") {
    // Every VALUE differs from FrameBlock, so each group that is taken shows up. Contacts 266 does
    // not fit in a byte.
    return "<INFO><SKYPCONFIG><ID><VALUE>" + idValue + "</VALUE><SETENABLE>" + id +
           "</SETENABLE></ID>"
           "<VERSION><VALUE>31</VALUE><SETENABLE>" +
           version +
           "</SETENABLE></VERSION>"
           "<CONTACTS><VALUE>266</VALUE><SETENABLE>" +
           contacts +
           "</SETENABLE></CONTACTS>"
           "<MODULETYPE><LEDSIZE>42</LEDSIZE><LEDX>-7</LEDX><LEDY>8</LEDY><LEDLINEX>9</LEDLINEX>"
           "<LEDLINEY>10</LEDLINEY><LEDGAPX>11</LEDGAPX><LEDGAPY>12</LEDGAPY><SETENABLE>" +
           leds + "</SETENABLE></MODULETYPE></SKYPCONFIG></INFO>";
}

TEST_F(KeysOnFile, ConfigGroupsAreTakenOnlyWhenEnabled) {
    ConfigBlock untouched = FrameBlock();
    // With every group disabled, only setMask changes: it is cleared to 0.
    ApplyFullConfigKeys(*Load(ConfigXml("0", "0", "0", "0")), untouched);
    ConfigBlock expected = FrameBlock();
    expected.setMask = 0;
    EXPECT_EQ(protocol::EncodeBlock(untouched), protocol::EncodeBlock(expected));

    ConfigBlock all = FrameBlock();
    // Both "-1" and "0x10" count as enabled here. Contacts 266 is stored in a byte as 266 % 256 =
    // 10.
    ApplyFullConfigKeys(*Load(ConfigXml("1", "1", "-1", "0x10")), all);
    EXPECT_EQ(all.setMask, 0x1B);
    EXPECT_EQ(all.firmwareVersion, 31);
    EXPECT_EQ(all.IdentifierText(), "0011223344556677");
    EXPECT_EQ(all.contacts, 266 % 256);
    EXPECT_EQ(all.lcdSize, 42);
    EXPECT_EQ(all.ledX, -7);
    EXPECT_EQ(all.ledY, 8);
    EXPECT_EQ(all.lineX, 9);
    EXPECT_EQ(all.lineY, 10);
    EXPECT_EQ(all.ledGapX, 11);
    EXPECT_EQ(all.ledGapY, 12);
    EXPECT_EQ(all.unused0, 0xA5);  // the frame's own byte goes back unchanged

    ConfigBlock textEnables = FrameBlock();
    // Enable texts without digits, and the empty text, leave setMask at 0.
    ApplyFullConfigKeys(*Load(ConfigXml("on", "yes", "", "true")), textEnables);  // text reads as 0
    EXPECT_EQ(textEnables.setMask, 0);
}

TEST_F(KeysOnFile, IdentifierOfAnyLengthButSixteenLeavesTheFramesIdentifier) {
    // Identifiers of length 15, 17, 0 and 1 are all refused. The ID group is not taken while
    // contacts still is, so only kSetContacts is set.
    for (const char* value : {"001122334455667", "00112233445566778", "", "0"}) {
        ConfigBlock block = FrameBlock();
        ApplyFullConfigKeys(*Load(ConfigXml("0", "1", "0", "1", value)), block);
        EXPECT_EQ(block.setMask, ConfigBlock::kSetContacts) << value;
        EXPECT_EQ(block.identifier, FrameBlock().identifier) << value;
    }
    ConfigBlock block = FrameBlock();
    // Sixteen characters are accepted even when a pair is not hex. Here "XX" becomes 00 in the
    // stored identifier.
    ApplyFullConfigKeys(*Load(ConfigXml("0", "0", "0", "1", "0011XX3344556677")), block);
    EXPECT_EQ(block.setMask, ConfigBlock::kSetIdentifier);
    EXPECT_EQ(block.IdentifierText(), "0011003344556677");
}

// A block list is accepted only when its count matches the number of entries and is at most
// twenty.
TEST_F(KeysOnFile, CpldBlockListsMustMatchTheirCountAndHoldAtMostTwenty) {
    auto message = [&](const std::string& txCount, const std::string& txList) {
        return Load(
            "<INFO><CPLD><CPLD_CONFIG><VALID>1</VALID><TGPS>-2</TGPS></CPLD_CONFIG>"
            "<CPLD_RX_H><RX_H_BLOCKSCOUNT>2</RX_H_BLOCKSCOUNT><RX_H_BLOCKS>9:8</RX_H_BLOCKS>"
            "<RX_H_OFFSET>4</RX_H_OFFSET><RX_H_DATA_OFFSET>5</RX_H_DATA_OFFSET></CPLD_RX_H>"
            "<CPLD_TX><TXBLOCKSCOUNT>" +
            txCount + "</TXBLOCKSCOUNT><TXBLOCKS>" + txList + "</TXBLOCKS></CPLD_TX></CPLD></INFO>");
    };
    std::string twenty = "1";
    // This builds "1:2:…:20", exactly twenty entries. The next line adds ":21" to make twenty-one.
    for (int i = 2; i <= 20; ++i) twenty += ":" + std::to_string(i);
    const std::string twentyOne = twenty + ":21";

    struct Case {
        std::string count;
        std::string list;
        bool accepted;
    };
    const Case cases[] = {{"3", "3:4:5", true}, {"3", "3:4", false},      {"1", "3:4", false}, {"0", "", true},
                          {"20", twenty, true}, {"21", twentyOne, false}, {"-1", "", false},   {"abc", "", true}};
    for (const Case& c : cases) {
        CpldAreas areas;
        EXPECT_EQ(ReadCpldKeys(*message(c.count, c.list), areas), c.accepted) << c.count << " [" << c.list << "]";
        if (c.accepted) {
            // For every accepted case, the stored count equals the number of entries in the list.
            EXPECT_EQ(areas.tx.count, ParseBlockList(c.list).size());
        }
    }

    CpldAreas areas;
    ASSERT_TRUE(ReadCpldKeys(*message("3", "3:4:5"), areas));
    EXPECT_EQ(areas.config.valid, 1);
    EXPECT_EQ(areas.config.tgps, -2);
    // The RX_H group is read with its own count, blocks and offsets, independent of the TX list
    // being tested.
    EXPECT_EQ(areas.rxH.count, 2);
    EXPECT_EQ(areas.rxH.blocks[1], 8);
    EXPECT_EQ(areas.rxH.dataOffset, 5);
    EXPECT_EQ(areas.rxW.count, 0);  // missing keys: an empty list
    EXPECT_EQ(areas.tx.blocks[2], 5);
}

}  // namespace
}  // namespace skyplate::service::command
