/*
 * Builds each log line from a timestamp, the program prefix, the level prefix, the formatted
 * message and an optional last-error part. It converts the line to UTF-8 and writes it under one
 * process-wide lock to standard output, standard error or both, as the target flags in LogSettings
 * select. ConfigureProgramLog fills those settings, and ZelLog reads them without a lock. The
 * calling thread's last error is read first and set back at the end, so a log call leaves it as it
 * found it.
 */
#include "ZelSource/ZelLog.h"

#include <unistd.h>
#include <cstdarg>
#include <ctime>
#include <mutex>
#include <string>

#include "ZelSource/ZelText.h"
#include "ZelSource/platform/last_error.h"

namespace ZelSource {

const wchar_t* const kLogPrefixDebug = L"Debug - ";
const wchar_t* const kLogPrefixInformation = L"Information - ";
const wchar_t* const kLogPrefixException = L"Exception - ";

namespace {
constexpr size_t kMessageChars = 259;  // a 260-character area with its terminator
constexpr size_t kLineChars = 2048;

std::mutex& EmitLock() {
    static std::mutex lock;
    return lock;
}

std::wstring Timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Minute resolution, with no seconds. tm_year counts from 1900 and tm_mon from 0, hence the
    // additions.
    return ZelFormat(L"%0.4d:%0.2d:%0.2d %0.2d:%0.2d ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour, local.tm_min);
}

std::wstring LastErrorPart(int code) {
    std::wstring text = SystemErrorText(code);
    // Cut to the message area's size, so a long system error text adds at most 259 characters.
    return ZelFormat(L" with last error [0x%0.8X:%ls]", static_cast<unsigned>(code), text.c_str())
        .substr(0, kMessageChars);
}

void WriteWhole(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes. The loop goes on from where it stopped until all
        // are written.
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;  // a failing target is ignored
        done += static_cast<size_t>(n);
    }
}
}  // namespace

ZelLogSettings& LogSettings() {
    static ZelLogSettings settings;
    return settings;
}

void ConfigureProgramLog(const wchar_t* programPrefix) {
    ZelLogSettings& settings = LogSettings();
    settings.programPrefix = programPrefix;
    settings.minimumLevel = LOG_INFORMATION;
    settings.targetFlags = LOG_TO_DEBUGGER;
    settings.enabled = true;
}

void ZelLog(int level, const wchar_t* levelPrefix, bool withLastError, const wchar_t* format, ...) {
    const ZelLogSettings& settings = LogSettings();
    // A line that is off or below the level returns before any formatting or last-error work.
    if (!settings.enabled || level < settings.minimumLevel) return;
    int lastError = ZelGetLastError();  // before anything below can change it

    std::wstring line;
    if (!(settings.targetFlags & LOG_NO_TIMESTAMP)) line += Timestamp();
    if (settings.programPrefix) line += settings.programPrefix;
    if (levelPrefix) line += levelPrefix;
    va_list args;
    va_start(args, format);
    line += ZelFormatV(format, args, kMessageChars);
    va_end(args);
    if (withLastError) line += LastErrorPart(lastError);
    // Cut to 2046 characters, so that the line with its newline stays under kLineChars.
    if (line.size() > kLineChars - 2) line.resize(kLineChars - 2);
    if (!(settings.targetFlags & LOG_NO_NEWLINE)) line += L"\n";

    std::string bytes = ZelWideToUtf8(line);
    {
        // One write per whole line, under one lock, so that lines never interleave and keep their order.
        std::lock_guard<std::mutex> guard(EmitLock());
        if (settings.targetFlags & LOG_TO_CONSOLE) WriteWhole(STDOUT_FILENO, bytes);
        if (settings.targetFlags & LOG_TO_DEBUGGER) WriteWhole(STDERR_FILENO, bytes);
    }
    // Timestamp, formatting and write may change errno, so the value read at entry is put back.
    ZelSetLastError(lastError);
}

}  // namespace ZelSource
