/*
 * Redirects a file descriptor into a temporary file so tests can read what was written. LogCapture
 * pairs that with the program's log settings and replays the text when the test failed.
 */
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "tests/support/Files.h"

namespace skyplate::tests {

OutputCapture::OutputCapture(int fd) : fd_(fd) {
    // Flushes every stdio stream first, so text buffered before the capture is not written into
    // the file.
    std::fflush(nullptr);
    file_ = std::tmpfile();
    // Without a temporary file nothing is redirected and Text stays empty.
    if (!file_) return;
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
}

OutputCapture::~OutputCapture() {
    Finish();
    if (file_) std::fclose(file_);
}

std::string OutputCapture::Text() const {
    if (saved_ < 0) return finished_;
    std::fflush(nullptr);
    // Opening the file again through /proc reads it from the start without moving the offset the
    // redirected descriptor writes at.
    return ReadFile("/proc/self/fd/" + std::to_string(fileno(file_)));
}

std::string OutputCapture::Finish() {
    // A second Finish returns the same text without touching the descriptor.
    if (saved_ < 0) return finished_;
    finished_ = Text();
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    return finished_;
}

size_t OutputCapture::Count(const std::string& fragment) const {
    const std::string text = Text();
    size_t count = 0;
    // Restarting one past each match counts overlaps: "aa" occurs twice in "aaa".
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++count;
    return count;
}

std::vector<std::string> OutputCapture::LinesWith(const std::string& part) const {
    return tests::LinesWith(Text(), part);
}

ScopedLogSettings::ScopedLogSettings(const ZelSource::ZelLogSettings& settings) : saved_(ZelSource::LogSettings()) {
    ZelSource::LogSettings() = settings;
}

ScopedLogSettings::~ScopedLogSettings() { ZelSource::LogSettings() = saved_; }

ZelSource::ZelLogSettings LogEverything(const wchar_t* programPrefix, bool timestamps) {
    ZelSource::ZelLogSettings settings;
    settings.enabled = true;
    settings.minimumLevel = ZelSource::LOG_DEBUG;
    settings.targetFlags = ZelSource::LOG_TO_DEBUGGER | (timestamps ? 0u : ZelSource::LOG_NO_TIMESTAMP);
    settings.programPrefix = programPrefix;
    return settings;
}

namespace {

bool SamePrefix(const wchar_t* a, const wchar_t* b) { return a == b || (a && b && std::wcscmp(a, b) == 0); }

}  // namespace

LogCapture::LogCapture(const ZelSource::ZelLogSettings& settings) {
    ZelSource::ZelLogSettings& current = ZelSource::LogSettings();
    if (current.enabled != settings.enabled || current.minimumLevel != settings.minimumLevel ||
        current.targetFlags != settings.targetFlags || !SamePrefix(current.programPrefix, settings.programPrefix))
        current = settings;
}

LogCapture::~LogCapture() {
    // Finish restores standard error before the replay, so the lines reach the real stream and not
    // the file.
    const std::string text = output_.Finish();
    if (::testing::Test::HasFailure()) std::fputs(text.c_str(), stderr);
}

}  // namespace skyplate::tests
