/*
 * Turns the stored version text into major * 10 + minor, using only the leading digits of the
 * first two dot-separated parts.
 */
#include "ZelSource/config/ZelDriverVersion.h"

#include <cstdint>
#include <string>

#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelText.h"

namespace ZelSource {

namespace {
// The leading decimal digits of a part; none gives 0. Saturates rather than overflows on absurd texts.
int64_t LeadingNumber(const std::string& part) {
    int64_t number = 0;
    for (char ch : part) {
        if (ch < '0' || ch > '9') break;
        number = number * 10 + (ch - '0');
        // Checked after every digit, so number never exceeds ten times INT32_MAX plus 9 and cannot
        // overflow int64_t.
        if (number > INT32_MAX) return INT32_MAX;
    }
    return number;
}
}  // namespace

int ReadDriverVersion(ZelConfgBase& config) {
    std::string text = ZelWideToNarrow(config.GetString("Configuration:Version", ZelText(L"2.0.0.0"), 0).text);
    int version = 0;
    size_t dot = text.find('.');
    if (dot != std::string::npos) {
        size_t nextDot = text.find('.', dot + 1);
        std::string minor = text.substr(dot + 1, nextDot == std::string::npos ? std::string::npos : nextDot - dot - 1);
        int64_t number = LeadingNumber(text.substr(0, dot)) * 10 + LeadingNumber(minor);
        version = number > INT32_MAX ? INT32_MAX : static_cast<int>(number);
    }
    ZEL_DEBUG(L"Current version %d.%d", version / 10, version % 10);
    return version;
}

}  // namespace ZelSource
