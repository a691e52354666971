#pragma once
// The one diagnostic facility of every program: one whole line per call, to standard error (the
// debugger output) and, when asked, to standard output (the console).

namespace ZelSource {

// <syslog.h> defines LOG_DEBUG as a macro: the enumerator is declared with that macro set aside, and
// ZEL_DEBUG below names its level by value, so that a file may include both headers in either order.
#pragma push_macro("LOG_DEBUG")
#undef LOG_DEBUG
enum LogLevel : int { LOG_DEBUG = 0, LOG_INFORMATION = 1, LOG_EXCEPTION = 2 };
#pragma pop_macro("LOG_DEBUG")

extern const wchar_t* const kLogPrefixDebug;        // "Debug - "
extern const wchar_t* const kLogPrefixInformation;  // "Information - "
extern const wchar_t* const kLogPrefixException;    // "Exception - "

enum LogTarget : unsigned {
    LOG_TO_CONSOLE = 1,   // standard output
    LOG_TO_DEBUGGER = 2,  // standard error
    LOG_NO_NEWLINE = 4,
    LOG_NO_TIMESTAMP = 8,
};

// Process-wide settings: written once by the program at start, before other threads exist, and only
// read afterwards.
struct ZelLogSettings {
    bool enabled = false;
    int minimumLevel = 0;
    unsigned targetFlags = LOG_TO_CONSOLE;
    const wchar_t* programPrefix = L"ZelLog : ";  // nullptr: no program prefix
};

ZelLogSettings& LogSettings();

// Sets the four fields as every program does at its start (enabled, level 1, debugger output only).
void ConfigureProgramLog(const wchar_t* programPrefix);

// Writes one line: timestamp, program prefix, level prefix, message (cut to 259 characters) and, when
// withLastError is set, " with last error [0x%0.8X:%ls]" from the calling thread's errno. Never fails
// towards the caller. Safe to call from any thread; lines never interleave.
void ZelLog(int level, const wchar_t* levelPrefix, bool withLastError, const wchar_t* format, ...);

}  // namespace ZelSource

// Shorthands used throughout the system.
#define ZEL_DEBUG(...) ::ZelSource::ZelLog(::ZelSource::LogLevel(0), ::ZelSource::kLogPrefixDebug, false, __VA_ARGS__)
#define ZEL_INFO(...) \
    ::ZelSource::ZelLog(::ZelSource::LOG_INFORMATION, ::ZelSource::kLogPrefixInformation, false, __VA_ARGS__)
#define ZEL_EXCEPTION(...) \
    ::ZelSource::ZelLog(::ZelSource::LOG_EXCEPTION, ::ZelSource::kLogPrefixException, false, __VA_ARGS__)
// Exception line with the last-error part.
#define ZEL_EXCEPTION_ERR(...) \
    ::ZelSource::ZelLog(::ZelSource::LOG_EXCEPTION, ::ZelSource::kLogPrefixException, true, __VA_ARGS__)
