// How stored texts read as numbers, through the same document reads the service uses.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"

#include <climits>

#include "ZelSource/config/ZelXmlDocument.h"

namespace ZelSource {
namespace {

// The expected values follow strtol with base 0. A "0x" prefix means hex and a leading 0 means
// octal, so "09" stops at the 9 and gives 0. Leading blanks and a sign are accepted, and a value
// out of range clamps to INT_MAX or INT_MIN. The wide and narrow reads must agree.
TEST(ZelValueParsingTest, GetIntTakesTheBaseFromTheTextAndStopsAtTheFirstStrayCharacter) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    const Case cases[] = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"010", 8},
        {"12abc", 12},
        {"abc", 0},
        {"-7", -7},
        {" \t+42", 42},
        {"09", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    ZelXmlDocument document;
    for (const Case& c : cases) {
        document.SetStringA("C:V", c.text, 0);
        EXPECT_EQ(c.expected, document.GetInt("C:V", 1234, 0)) << c.text;
        EXPECT_EQ(c.expected, document.GetIntA("C:V", 1234, 0)) << c.text;
    }
    EXPECT_EQ(1234, document.GetInt("C:Missing", 1234, 0));
}

// The text is read as a decimal real up to the first character that cannot continue it (".5.5"
// stops at the second dot) and is then rounded to float.
TEST(ZelValueParsingTest, GetFloatReadsADecimalRealRoundedToFloat) {
    struct Case {
        const char* text;
        float expected;
    };
    const Case cases[] = {
        {"1.500000", 1.5f}, {"-2.5e1x", -25.0f}, {"0.1", 0.1f}, {"abc", 0.0f}, {"  3", 3.0f}, {".5.5", 0.5f},
    };
    ZelXmlDocument document;
    for (const Case& c : cases) {
        document.SetStringA("C:V", c.text, 0);
        EXPECT_EQ(c.expected, document.GetFloat("C:V", 9.0, 0)) << c.text;
        EXPECT_EQ(c.expected, document.GetFloatA("C:V", 9.0, 0)) << c.text;
    }
    EXPECT_EQ(0.1f, document.GetFloat("C:Missing", 0.1, 0));
    EXPECT_EQ(0.1f, document.GetFloatA("C:Missing", 0.1, 0));
    // The default is a double; 1e300 is beyond float range, so narrowing it gives infinity.
    EXPECT_EQ(std::numeric_limits<float>::infinity(), document.GetFloat("C:Missing", 1e300, 0));
}

TEST(ZelValueParsingTest, WrittenNumbersReadBackAsTheyWere) {
    ZelXmlDocument document;
    // Written values must read back exactly, including the extremes of int32_t and fractions that
    // are exact in binary.
    for (int32_t value : {0, -3, INT_MAX, INT_MIN}) {
        document.SetInt("C:I", value, 0);
        EXPECT_EQ(value, document.GetInt("C:I", 1, 0));
    }
    for (double value : {1.5, -0.25, 12345.125}) {
        document.SetFloat("C:F", value, 0);
        EXPECT_EQ(static_cast<float>(value), document.GetFloat("C:F", 1, 0));
    }
}

}  // namespace
}  // namespace ZelSource
