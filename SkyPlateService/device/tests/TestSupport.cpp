/*
 * Helpers for device-link tests: a self-removing temporary folder, a bounded poll, a scoped
 * environment variable and a capture of standard error. A static initializer turns on debug-level
 * logging before main runs. Each destructor undoes what its constructor changed.
 */
#include "SkyPlateService/device/tests/TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ZelSource/ZelLog.h"

namespace skyplate::testing {

namespace {
// Log settings are written once, before any thread exists, as a program does at its start.
const bool kLogEverything = [] {
    ZelSource::ZelLogSettings& settings = ZelSource::LogSettings();
    settings.enabled = true;
    settings.minimumLevel = ZelSource::LOG_DEBUG;
    settings.targetFlags = ZelSource::LOG_TO_DEBUGGER;
    settings.programPrefix = L"Service : ";
    return true;
}();
}  // namespace

TempFolder::TempFolder() {
    // mkdtemp replaces the six X characters in place, so the buffer must be writable.
    char name[] = "/tmp/skyd-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("cannot make a temporary folder");
    path_ = name;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool WaitUntil(const std::function<bool()>& condition, unsigned timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        // One last check after the deadline, so a condition that turns true during the final sleep
        // still counts.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    const char* previous = std::getenv(name);
    hadPrevious_ = previous != nullptr;
    // Copied, since the pointer getenv returns may not survive the setenv below.
    if (previous) previous_ = previous;
    setenv(name, value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment() {
    if (hadPrevious_)
        setenv(name_.c_str(), previous_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

LogCapture::LogCapture() {
    char name[] = "/tmp/skyd-log-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("cannot make a log file");
    file_ = name;
    // Flushed first, so output buffered before the capture goes to the old target rather than the
    // file.
    fflush(stderr);
    savedStderr_ = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    // Standard error now refers to the file on its own, so this descriptor is no longer needed.
    close(fd);
}

LogCapture::~LogCapture() {
    fflush(stderr);
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStderr_);
    // Shown again, so that a failing test still tells what the code logged.
    std::fputs(Text().c_str(), stderr);
    unlink(file_.c_str());
}

std::string LogCapture::Text() const {
    std::ifstream file(file_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

int LogCapture::Count(const std::string& fragment) const {
    std::string text = Text();
    int count = 0;
    // Searching from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++count;
    return count;
}

}  // namespace skyplate::testing
