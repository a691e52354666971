#include "ZelSource/platform/last_error.h"

#include <cerrno>
#include <cstring>

#include "ZelSource/ZelText.h"

namespace ZelSource {

int ZelGetLastError() { return errno; }

void ZelSetLastError(int code) { errno = code; }

namespace {
// strerror_r comes in two flavours; both are handled so the code builds either way.
[[maybe_unused]] const char* PickText(int result, const char* buffer) { return result == 0 ? buffer : ""; }
[[maybe_unused]] const char* PickText(const char* result, const char*) { return result ? result : ""; }
}  // namespace

std::wstring SystemErrorText(int code) {
    char buffer[256] = {0};
    std::string text = PickText(strerror_r(code, buffer, sizeof(buffer)), buffer);
    if (text.rfind("Unknown error", 0) == 0) return {};  // the system has no text for this code
    size_t lineBreak = text.find_first_of("\r\n");
    if (lineBreak != std::string::npos) text.resize(lineBreak);
    return ZelUtf8ToWide(text);
}

}  // namespace ZelSource
