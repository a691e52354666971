#pragma once
// The emulator's own diagnostics: one line per event on standard error, written whole, so that lines of
// different threads never mix. Quiet mode keeps only failures.
#include <string>

namespace skyplate::emulator {

void SetLogQuiet(bool quiet);
void LogInfo(const std::string& who, const std::string& text);
void LogProblem(const std::string& who, const std::string& text);  // written even when quiet

}  // namespace skyplate::emulator
