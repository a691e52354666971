#include "ZelSource/ZelLogLimit.h"

#include <cstdarg>
#include <string>

#include "ZelSource/ZelText.h"
#include "ZelSource/platform/clock.h"
#include "ZelSource/platform/last_error.h"

namespace ZelSource {

namespace {
constexpr size_t kMessageChars = 259;  // ZelLog's message area without its terminator
}

ZelLogLimit::ZelLogLimit(unsigned burst, uint32_t windowMs, Clock clock)
    : burst_(burst), windowMs_(windowMs), clock_(clock ? std::move(clock) : Clock(ZelTickCount)) {}

bool ZelLogLimit::Admit(unsigned& heldBack) {
    const uint32_t now = clock_();
    std::lock_guard<std::mutex> guard(lock_);
    if (!started_ || now - windowStart_ >= windowMs_) {  // unsigned difference: the tick count wraps
        started_ = true;
        windowStart_ = now;
        inWindow_ = 0;
    }
    if (inWindow_ >= burst_) {
        ++heldBack_;
        return false;
    }
    ++inWindow_;
    heldBack = heldBack_;
    heldBack_ = 0;
    return true;
}

void ZelLogLimited(ZelLogLimit& limit, int level, const wchar_t* levelPrefix, bool withLastError, const wchar_t* format,
                   ...) {
    const ZelLogSettings& settings = LogSettings();
    if (!settings.enabled || level < settings.minimumLevel) return;  // lines nobody sees count for nothing
    const int lastError = ZelGetLastError();
    unsigned heldBack = 0;
    if (!limit.Admit(heldBack)) return;
    va_list args;
    va_start(args, format);
    std::wstring message = ZelFormatV(format, args, kMessageChars);
    va_end(args);
    if (heldBack > 0) {
        // The count must survive the cut that ZelLog makes at the message area's end.
        const std::wstring count = ZelFormat(L" (%u like lines held back)", heldBack);
        message = message.substr(0, kMessageChars - count.size()) + count;
    }
    ZelSetLastError(lastError);
    ZelLog(level, levelPrefix, withLastError, L"%ls", message.c_str());
}

}  // namespace ZelSource
