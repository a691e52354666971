/*
 * Formats and parses numbers inside a CLocaleScope, which uses uselocale to switch only the
 * calling thread to the C locale and restores the thread's previous locale when the scope ends, so
 * the decimal point is the C locale's ".".
 */
#include "ZelSource/config/ZelValueText.h"

#include <locale.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <limits>

#include "ZelSource/ZelText.h"

namespace ZelSource {

namespace {
// Switches the calling thread to the C locale for one conversion; other threads keep theirs.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t CLocale() {
        // Made once and never freed; if newlocale fails, the global locale is used instead and
        // conversions follow it.
        static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return locale ? locale : LC_GLOBAL_LOCALE;
    }
    locale_t previous_;
};

int32_t SaturateToInt32(long value) {
    // Where long is 32 bits, strtol has already clamped to LONG_MAX or LONG_MIN, which are these
    // same limits.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}
}  // namespace

// Spelled out because converting a double beyond float's range is undefined.
float RoundToFloat(double value) {
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

std::wstring IntValueText(int32_t value) { return ZelFormat(L"%i", value); }

std::wstring RealValueText(double value) {
    CLocaleScope scope;
    return ZelFormat(L"%f", value);
}

std::string IntValueTextA(int32_t value) { return std::to_string(value); }

std::string RealValueTextA(double value) {
    CLocaleScope scope;
    // The first call only measures; the buffer gets one byte more for snprintf's terminating NUL,
    // which resize then drops.
    int length = std::snprintf(nullptr, 0, "%f", value);
    if (length <= 0) return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(&text[0], text.size(), "%f", value);
    text.resize(static_cast<size_t>(length));
    return text;
}

int32_t ReadIntValue(const std::wstring& text) {
    CLocaleScope scope;
    // Base 0 lets the text choose: "0x1F" gives 31, "017" gives 15, "17" gives 17.
    return SaturateToInt32(std::wcstol(text.c_str(), nullptr, 0));
}

int32_t ReadIntValueA(const std::string& text) {
    CLocaleScope scope;
    return SaturateToInt32(std::strtol(text.c_str(), nullptr, 0));
}

float ReadRealValue(const std::wstring& text) {
    CLocaleScope scope;
    return RoundToFloat(std::wcstod(text.c_str(), nullptr));
}

float ReadRealValueA(const std::string& text) {
    CLocaleScope scope;
    return RoundToFloat(std::strtod(text.c_str(), nullptr));
}

std::wstring CutToUtf16Units(const std::wstring& text, size_t maxUnits) {
    size_t units = 0;
    size_t kept = 0;
    for (wchar_t ch : text) {
        // A wchar_t above 0xFFFF takes a surrogate pair. With maxUnits 3 and "a" followed by two
        // such characters, "a" and the first are kept (3 units), and the second would make 5.
        size_t width = static_cast<uint32_t>(ch) > 0xFFFF ? 2 : 1;
        if (units + width > maxUnits) break;
        units += width;
        ++kept;
    }
    return text.substr(0, kept);
}

}  // namespace ZelSource
