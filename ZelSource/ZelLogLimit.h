#pragma once
// Rate limit for log lines that outside input can cause at will (malformed packets, refused clients,
// failing accepts): a flood of them must not turn into a flood of lines. One limit per call site, as a
// function-local static:
//
//     static ZelSource::ZelLogLimit limit;
//     ZEL_EXCEPTION_LIMITED(limit, L"Invalid input packet");
//
// A limit lets the first kBurst lines of a window of kWindowMs through; the rest of that window are
// counted, not written, and the next line let through says how many were held back.
#include <cstdint>
#include <functional>
#include <mutex>

#include "ZelSource/ZelLog.h"

namespace ZelSource {

class ZelLogLimit {
public:
    static constexpr unsigned kBurst = 5;
    static constexpr uint32_t kWindowMs = 10000;

    using Clock = std::function<uint32_t()>;  // a millisecond tick count
    ZelLogLimit(unsigned burst = kBurst, uint32_t windowMs = kWindowMs, Clock clock = {});

    // True when a line may be written now; then heldBack is the number of lines refused since the last one
    // that was let through (and the count starts again). Any thread.
    bool Admit(unsigned& heldBack);

private:
    const unsigned burst_;
    const uint32_t windowMs_;
    const Clock clock_;
    std::mutex lock_;
    bool started_ = false;
    uint32_t windowStart_ = 0;
    unsigned inWindow_ = 0;
    unsigned heldBack_ = 0;
};

// ZelLog through a limit: the line, when admitted, ends with " (N like lines held back)" after a stretch of
// refusals. The last error that the line reports is the caller's, as with ZelLog.
void ZelLogLimited(ZelLogLimit& limit, int level, const wchar_t* levelPrefix, bool withLastError, const wchar_t* format,
                   ...);

}  // namespace ZelSource

#define ZEL_INFO_LIMITED(limit, ...)                                                                           \
    ::ZelSource::ZelLogLimited(limit, ::ZelSource::LOG_INFORMATION, ::ZelSource::kLogPrefixInformation, false, \
                               __VA_ARGS__)
#define ZEL_EXCEPTION_LIMITED(limit, ...) \
    ::ZelSource::ZelLogLimited(limit, ::ZelSource::LOG_EXCEPTION, ::ZelSource::kLogPrefixException, false, __VA_ARGS__)
#define ZEL_EXCEPTION_ERR_LIMITED(limit, ...) \
    ::ZelSource::ZelLogLimited(limit, ::ZelSource::LOG_EXCEPTION, ::ZelSource::kLogPrefixException, true, __VA_ARGS__)
