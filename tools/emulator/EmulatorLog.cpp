/*
 * Builds each diagnostic into one "emulator: who: text" line on standard error and writes it with
 * a single call. LogInfo is dropped while quiet is set; LogProblem never is.
 */
#include "tools/emulator/EmulatorLog.h"

#include <unistd.h>

#include <atomic>

namespace skyplate::emulator {

namespace {

// Atomic because any thread may log while another thread switches quiet mode.
std::atomic<bool> quiet{false};

void WriteLine(const std::string& who, const std::string& text) {
    const std::string line = "emulator: " + who + ": " + text + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());  // one write keeps the line whole
    (void)ignored;
}

}  // namespace

void SetLogQuiet(bool value) { quiet = value; }

void LogInfo(const std::string& who, const std::string& text) {
    if (!quiet) WriteLine(who, text);
}

void LogProblem(const std::string& who, const std::string& text) { WriteLine(who, text); }

}  // namespace skyplate::emulator
