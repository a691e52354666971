#pragma once
// Small text helpers of the emulator's command line, control channel and files: strict number parsing
// (the whole word must be a number) and splitting.
#include <string>
#include <vector>

namespace skyplate::emulator {

bool ParseInteger(const std::string& text, long& value);  // decimal, or hexadecimal with 0x
bool ParseReal(const std::string& text, double& value);
std::string FormatReal(double value);                                         // shortest form that reads back
int HexDigit(char c);                                                         // -1 when c is none
std::vector<std::string> SplitText(const std::string& text, char separator);  // empty fields dropped
std::vector<std::string> SplitWords(const std::string& line);                 // at blanks and tabs
std::string Trim(const std::string& text);

}  // namespace skyplate::emulator
