#include "ZelSource/ZelText.h"

#include <locale.h>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

namespace ZelSource {

std::string ZelWideToNarrow(const std::wstring& wide) {
    std::string narrow;
    narrow.reserve(wide.size() * 2 + 1);
    std::mbstate_t state{};
    char buffer[MB_LEN_MAX];
    for (wchar_t ch : wide) {
        size_t length = std::wcrtomb(buffer, ch, &state);
        if (length == static_cast<size_t>(-1)) {
            narrow.push_back('?');
            state = std::mbstate_t{};
        } else {
            narrow.append(buffer, length);
        }
    }
    return narrow;
}

std::wstring ZelNarrowToWide(const std::string& narrow) {
    std::wstring wide;
    wide.reserve(narrow.size());
    for (char ch : narrow) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(ch)));
    return wide;
}

namespace {
constexpr wchar_t kReplacement = 0xFFFD;

bool IsScalar(uint32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// Decodes one sequence at text[i]; advances i; returns U+FFFD for anything malformed.
wchar_t DecodeOne(const std::string& text, size_t& i) {
    unsigned char lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    int extra;
    uint32_t cp;
    uint32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else
        return kReplacement;
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size()) return kReplacement;
        unsigned char next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return kReplacement;  // the next byte starts a sequence of its own
        cp = (cp << 6) | (next & 0x3F);
        ++i;
    }
    if (cp < minimum || !IsScalar(cp)) return kReplacement;
    return static_cast<wchar_t>(cp);
}
}  // namespace

std::wstring ZelUtf8ToWide(const std::string& utf8) {
    std::wstring wide;
    wide.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) wide.push_back(DecodeOne(utf8, i));
    return wide;
}

std::string ZelWideToUtf8(const std::wstring& wide) {
    std::string out;
    out.reserve(wide.size());
    for (wchar_t ch : wide) {
        uint32_t cp = static_cast<uint32_t>(ch);
        if (!IsScalar(cp)) cp = 0xFFFD;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

void ZelUpperCase(std::wstring& text) {
    for (wchar_t& ch : text) ch = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(ch)));
}

void ZelUpperCase(std::string& text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
}

std::wstring ZelIntToText(int value) { return ZelFormat(L"%d", value); }

std::wstring ZelRealToText(double value) { return ZelFormat(L"%f", value); }

namespace {
// The programs run in the "C" locale, where vswprintf refuses a narrow "%s" argument holding any byte
// above 127 (a UTF-8 path, a device name) and the whole message would be lost. Such a message is
// formatted narrow instead, with the format in UTF-8: there "%s" copies its bytes as they are, and the
// result is read back as UTF-8 (bytes that are no UTF-8 show as U+FFFD).
std::wstring FormatThroughUtf8(const wchar_t* format, va_list args) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8) return std::wstring();
    const std::string narrowFormat = ZelWideToUtf8(format);
    const locale_t previous = uselocale(utf8);
    std::string result;
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, narrowFormat.c_str(), copy);
    va_end(copy);
    if (length > 0) {
        result.resize(static_cast<size_t>(length) + 1);
        va_copy(copy, args);
        std::vsnprintf(&result[0], result.size(), narrowFormat.c_str(), copy);
        va_end(copy);
        result.resize(static_cast<size_t>(length));
    }
    uselocale(previous);
    return ZelUtf8ToWide(result);
}
}  // namespace

std::wstring ZelFormatV(const wchar_t* format, va_list args, size_t maxChars) {
    const int savedErrno = errno;
    std::wstring result;
    // vswprintf reports a result that does not fit as -1 without saying how long it is, so the area
    // grows until the whole result fits, and the result is then cut.
    std::vector<wchar_t> area(maxChars + 1 < 512 ? 512 : maxChars + 1);
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        errno = 0;
        int written = std::vswprintf(area.data(), area.size(), format, copy);
        const int error = errno;
        va_end(copy);
        if (written >= 0) {
            result.assign(area.data(), static_cast<size_t>(written));
            break;
        }
        if (error == EILSEQ) {
            result = FormatThroughUtf8(format, args);
            break;
        }
        if (error == EINVAL || area.size() >= (1u << 20)) {
            result = format;  // a malformed format: show it as written rather than nothing
            break;
        }
        area.resize(area.size() * 4);
    }
    if (result.size() > maxChars) result.resize(maxChars);
    errno = savedErrno;
    return result;
}

std::wstring ZelFormat(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring result = ZelFormatV(format, args, 1023);
    va_end(args);
    return result;
}

std::vector<ZelText> ZelSplit(const std::wstring& text, wchar_t separator) {
    std::vector<ZelText> items;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        items.emplace_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start), 1);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return items;
}

}  // namespace ZelSource
