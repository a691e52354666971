/*
 * Checks the text helpers: how ZelFormat handles narrow UTF-8 arguments, long results, errno and a
 * malformed format, and the integer and real shorthands. Also covers how ZelSplit divides text at
 * a separator, the narrow, wide and UTF-8 conversions, and upper-casing in place.
 */
#include "ZelSource/ZelText.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ZelSource {
namespace {

// The programs never change the C library's locale: narrow texts reach the formatter as UTF-8 bytes
// in the "C" locale, which cannot read them.
TEST(ZelFormat, NarrowArgumentsWithNonAsciiBytesKeepTheirText) {
    EXPECT_EQ(ZelFormat(L"Current path %s ", "/opt/caf\xc3\xa9/bin"), L"Current path /opt/caf\u00e9/bin ");
    EXPECT_EQ(ZelFormat(L"%d %s %ls", 7, "caf\xc3\xa9", L"th\u00e9"), L"7 caf\u00e9 th\u00e9");
    // A byte that is no valid UTF-8 becomes one U+FFFD instead of ending or dropping the argument.
    EXPECT_EQ(ZelFormat(L"[%s]", "\xff"), L"[\ufffd]") << "bytes that are no UTF-8 show as replacement";
}

TEST(ZelFormat, CutsLongResultsAndKeepsTheCallersError) {
    std::wstring long_text(2000, L'x');
    errno = 42;
    // A 2000-character result is cut to 1023 characters, and errno set to 42 beforehand must still
    // hold afterwards.
    EXPECT_EQ(ZelFormat(L"%ls", long_text.c_str()).size(), 1023u);
    EXPECT_EQ(errno, 42);
    EXPECT_EQ(ZelFormat(L"%f", 1.5), L"1.500000");
    EXPECT_EQ(ZelIntToText(-12), L"-12");
    EXPECT_EQ(ZelRealToText(0.25), L"0.250000");
}

// The trailing lone '%' starts no conversion; the text comes back as written instead of failing or
// coming back empty.
TEST(ZelFormat, MalformedFormatIsShownAsWritten) { EXPECT_EQ(ZelFormat(L"100%"), L"100%"); }

TEST(ZelSplit, SplitsAtEverySeparator) {
    struct Case {
        std::wstring text;
        std::vector<std::wstring> items;
    };
    // Every separator ends an item, so n separators give n+1 items: ":a::" has three separators
    // and yields "", "a", "", "". An empty text is one empty item, and every item carries flag 1.
    const Case cases[] = {
        {L"Configuration:Device:Mode", {L"Configuration", L"Device", L"Mode"}},
        {L"", {L""}},
        {L"single", {L"single"}},
        {L":a::", {L"", L"a", L"", L""}},
    };
    for (const Case& c : cases) {
        std::vector<ZelText> items = ZelSplit(c.text, L':');
        ASSERT_EQ(items.size(), c.items.size()) << std::string(c.text.begin(), c.text.end());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].text, c.items[i]);
            EXPECT_EQ(items[i].flag, 1);
        }
    }
}

TEST(ZelTextConversion, NarrowWidensEachByteAndWideNarrowsThroughTheLocale) {
    // Each byte maps to the wide character of the same value, with no UTF-8 decoding in this
    // direction.
    EXPECT_EQ(ZelNarrowToWide("A\xe9"), std::wstring(L"A\u00e9"));
    // The "C" locale has no form for U+00E9: it becomes '?' and what follows is kept.
    EXPECT_EQ(ZelWideToNarrow(L"caf\u00e9 ok"), "caf? ok");
    EXPECT_EQ(ZelWideToNarrow(L"Service"), "Service");
}

TEST(ZelTextConversion, Utf8RoundTripsAndRejectsMalformedInput) {
    const std::wstring text = L"A\u00e9\u20ac\U0001F600";
    EXPECT_EQ(ZelWideToUtf8(text), "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    EXPECT_EQ(ZelUtf8ToWide(ZelWideToUtf8(text)), text);
    // A cut sequence, an overlong form and an encoded surrogate each become one U+FFFD, and
    // decoding goes on with the bytes that follow, as the 'x' case shows.
    EXPECT_EQ(ZelUtf8ToWide("a\xc3"), L"a\ufffd") << "cut sequence";
    EXPECT_EQ(ZelUtf8ToWide("\xc0\xafx"), L"\ufffdx") << "overlong form";
    EXPECT_EQ(ZelUtf8ToWide("\xed\xa0\x80"), L"\ufffd") << "surrogate";
}

TEST(ZelUpperCase, UpperCasesInPlace) {
    std::wstring wide = L"frame 7a1c";
    ZelUpperCase(wide);
    EXPECT_EQ(wide, L"FRAME 7A1C");
    std::string narrow = "0123456789abcdef";
    // Digits stay as they are; only the letters a to f change.
    ZelUpperCase(narrow);
    EXPECT_EQ(narrow, "0123456789ABCDEF");
}

}  // namespace
}  // namespace ZelSource
