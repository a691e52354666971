#pragma once
// The framework's text value and its text helpers. Wide text is wchar_t (UTF-32 on Linux); it holds
// every character the designed UTF-16 text could.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace ZelSource {

struct ZelText {
    std::wstring text;
    uint8_t flag = 0;  // 1 for texts made from a literal or a command-line argument

    ZelText() = default;
    ZelText(std::wstring t, uint8_t f = 1) : text(std::move(t)), flag(f) {}
    ZelText(const wchar_t* t, uint8_t f = 1) : text(t ? t : L""), flag(f) {}
};

// Wide to narrow through the C library's conversion (current locale); a character the locale cannot
// convert becomes '?', so nothing after it is lost.
std::string ZelWideToNarrow(const std::wstring& wide);
// Narrow to wide by widening each byte.
std::wstring ZelNarrowToWide(const std::string& narrow);
// UTF-8 <-> wide. Invalid UTF-8 reads as U+FFFD; a wide value that is no Unicode scalar is written as U+FFFD.
std::wstring ZelUtf8ToWide(const std::string& utf8);
std::string ZelWideToUtf8(const std::wstring& wide);

void ZelUpperCase(std::wstring& text);     // in place
void ZelUpperCase(std::string& text);      // in place, ASCII letters
std::wstring ZelIntToText(int value);      // "%d"
std::wstring ZelRealToText(double value);  // "%f"
// printf-style formatting through a 1024-character area; longer results are cut to 1023 characters.
// A narrow ("%s") argument that the current locale cannot read is taken as UTF-8; a malformed format
// gives the format text itself. The caller's errno is kept.
std::wstring ZelFormat(const wchar_t* format, ...);
// The same with a va_list, cut to maxChars characters.
std::wstring ZelFormatV(const wchar_t* format, va_list args, size_t maxChars);
// Splits at every separator; an empty text gives one empty item.
std::vector<ZelText> ZelSplit(const std::wstring& text, wchar_t separator);

}  // namespace ZelSource
