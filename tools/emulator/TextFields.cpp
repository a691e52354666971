/*
 * Strict number parsers built on strtol and strtod, plus small formatting and splitting helpers. A
 * parse succeeds only when the whole word is one number, and otherwise leaves value unchanged.
 */
#include "tools/emulator/TextFields.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace skyplate::emulator {

bool ParseInteger(const std::string& text, long& value) {
    // strtol would skip leading blanks, so a word holding a blank or tab is refused before it
    // runs.
    if (text.empty() || text.find_first_of(" \t") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    // Base 0: "0x1F" reads as 31, and a leading 0 makes the word octal, so "010" is 8 and "08"
    // fails at the 8.
    long parsed = std::strtol(text.c_str(), &end, 0);
    // errno catches out-of-range values, end at the start means no digits, and a non-terminator at
    // end means trailing text such as "12abc".
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    value = parsed;
    return true;
}

bool ParseReal(const std::string& text, double& value) {
    if (text.empty() || text.find_first_of(" \t") != std::string::npos) return false;
    errno = 0;
    char* end = nullptr;
    double parsed = std::strtod(text.c_str(), &end);
    // strtod accepts "inf" and "nan", which isfinite turns away.
    if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

std::string FormatReal(double value) {
    char text[32];
    // %g keeps six significant digits: 0.123456789 prints as 0.123457 and 0.00001 as 1e-05.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<std::string> SplitText(const std::string& text, char separator) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(text);
    // "a,,b," gives {a, b}: empty fields before, between or after separators are dropped.
    while (std::getline(in, field, separator))
        if (!field.empty()) fields.push_back(field);
    return fields;
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) words.push_back(word);
    return words;
}

std::string Trim(const std::string& text) {
    // " ab\r\n" becomes "ab"; stripping carriage returns makes CRLF files read like LF ones.
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace skyplate::emulator
