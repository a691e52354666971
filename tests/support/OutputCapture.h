#pragma once
// What the code under test writes to standard output or standard error, and the log lines among it.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ZelSource/ZelLog.h"

namespace skyplate::tests {

// Sends everything written to one file descriptor into a temporary file until Finish (or the end), which
// puts the descriptor back. Keep the span short when capturing standard output: the test framework's own
// messages land in the file too.
class OutputCapture {
public:
    explicit OutputCapture(int fd = STDERR_FILENO);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // What was written so far (all of it once finished).
    std::string Text() const;
    // Puts the descriptor back; what was written.
    std::string Finish();
    size_t Count(const std::string& fragment) const;
    bool Contains(const std::string& fragment) const { return Count(fragment) > 0; }
    std::vector<std::string> LinesWith(const std::string& part) const;

private:
    int fd_;
    int saved_ = -1;
    std::FILE* file_ = nullptr;
    std::string finished_;
};

// Log settings for a span; the ones before come back when it ends.
class ScopedLogSettings {
public:
    explicit ScopedLogSettings(const ZelSource::ZelLogSettings& settings);
    ScopedLogSettings(bool enabled, int minimumLevel, unsigned targetFlags, const wchar_t* programPrefix = L"ZelLog : ")
        : ScopedLogSettings(ZelSource::ZelLogSettings{enabled, minimumLevel, targetFlags, programPrefix}) {}
    ~ScopedLogSettings();
    ScopedLogSettings(const ScopedLogSettings&) = delete;
    ScopedLogSettings& operator=(const ScopedLogSettings&) = delete;

private:
    ZelSource::ZelLogSettings saved_;
};

// Every level, Debug included, to standard error (with timestamps unless asked otherwise).
ZelSource::ZelLogSettings LogEverything(const wchar_t* programPrefix = L"Service : ", bool timestamps = true);

// The log lines written while it lives: standard error captured, the program's log settings made
// LogEverything(...). The settings are written only when they differ (in practice once, before the
// program's first thread, as a program sets them at its start) and stay, so that no thread still
// logging from an earlier test ever races a change. A failing test shows the captured lines again.
class LogCapture {
public:
    explicit LogCapture(const ZelSource::ZelLogSettings& settings = LogEverything());
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const { return output_.Text(); }
    std::string Finish() { return output_.Finish(); }
    int Count(const std::string& fragment) const { return static_cast<int>(output_.Count(fragment)); }
    bool Contains(const std::string& fragment) const { return output_.Contains(fragment); }
    std::vector<std::string> LinesWith(const std::string& part) const { return output_.LinesWith(part); }

private:
    OutputCapture output_;
};

}  // namespace skyplate::tests
