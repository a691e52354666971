// Identifier texts as the command tool, the RPC channel and the configuration program read them, and the
// channel's list of attached frames read back (its writing, with the room it needs, is judged through the
// RPC handler's tests).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Protocol/DeviceIdentifier.h"

namespace skyplate::protocol {
namespace {

TEST(DeviceIdentifier, TextOfSixteenCharactersReadsPairByPairAndNonHexadecimalPairsBecomeZero) {
    // Starting each case from a known identifier shows that a rejected text leaves the output
    // untouched.
    const DeviceIdentifier before{1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* text;
        bool taken;
        DeviceIdentifier identifier;  // before, when not taken
        int badPairs;
    };
    // Only texts of exactly 16 characters are taken. The 15- and 17-character texts, the
    // colon-ended one and the empty one keep the identifier as it was and report 0 bad pairs. In
    // "5a4bZZ01G0000 0F" the pairs "ZZ", "G0" and "0 " become zero bytes, giving 3 bad pairs.
    const Case cases[] = {
        {"0123456789ABCDEF", true, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, 0},
        {"0123456789abcdef", true, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, 0},
        {"5a4bZZ01G0000 0F", true, {0x5A, 0x4B, 0, 0x01, 0, 0, 0, 0x0F}, 3},
        {"0123456789ABCDE", false, before, 0},
        {"0123456789ABCDEF0", false, before, 0},
        {"0123456789ABCDEF:", false, before, 0},
        {"", false, before, 0},
    };
    for (const Case& c : cases) {
        DeviceIdentifier identifier = before;
        int badPairs = -1;
        EXPECT_EQ(ParseDeviceIdentifierText(c.text, identifier, badPairs), c.taken) << "[" << c.text << "]";
        EXPECT_EQ(identifier, c.identifier) << "[" << c.text << "]";
        EXPECT_EQ(badPairs, c.badPairs) << "[" << c.text << "]";
    }

    // The bytes 0x7F, 0x80 and 0xFF sit at sign and range boundaries, and each must survive the
    // write-then-read round trip.
    const DeviceIdentifier written{0x00, 0x10, 0x7F, 0x80, 0xA5, 0x5A, 0xFE, 0xFF};
    DeviceIdentifier read{};
    int badPairs = -1;
    ASSERT_TRUE(ParseDeviceIdentifierText(DeviceIdentifierText(written), read, badPairs));
    EXPECT_EQ(read, written);
    // The key is the plain sum of the eight bytes, here 1035, which is not reduced to one byte.
    EXPECT_EQ(DeviceServerKey(read), 0x00 + 0x10 + 0x7F + 0x80 + 0xA5 + 0x5A + 0xFE + 0xFF);
}

TEST(DeviceIdentifier, ListAnswerReadsUpToItsZeroByteAndACutListIsNone) {
    using Texts = std::vector<std::string>;
    const Texts two = {"0123456789ABCDEF", "FEDCBA9876543210"};
    uint8_t answer[64] = {};
    const int length = WriteDeviceList(two, answer, sizeof answer);
    // Two 16-character texts in 35 bytes means one extra byte beside each text, plus the closing
    // zero byte.
    ASSERT_EQ(length, 35);
    EXPECT_EQ(ParseDeviceList(answer, static_cast<size_t>(length)), two);

    struct Case {
        const char* what;
        std::string bytes;
        std::optional<Texts> texts;
    };
    // The list is read only up to its zero byte. A lone zero byte gives an empty list, while bytes
    // without any zero byte count as cut off and give none.
    const Case cases[] = {
        {"empty list", std::string(1, '\0'), Texts{}},
        {"bytes after the zero are not read", std::string("A:\0B:", 5), Texts{"A"}},
        {"empty entries are skipped", std::string("::A::B\0", 7), Texts{"A", "B"}},
        {"no zero byte: cut off", "0123456789ABCDEF:FEDC", std::nullopt},
        {"nothing at all", "", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDeviceList(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.texts) << c.what;
    }
}

}  // namespace
}  // namespace skyplate::protocol
