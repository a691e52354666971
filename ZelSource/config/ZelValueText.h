#pragma once
// Values of the configuration store as text. Numbers are written and read in the C locale, whatever locale
// the program has chosen for its user: the file must mean the same to the service and to every tool.
#include <cstdint>
#include <string>

namespace ZelSource {

std::wstring IntValueText(int32_t value);  // "%i"
std::wstring RealValueText(double value);  // "%f": 1.5 is "1.500000"
std::string IntValueTextA(int32_t value);
std::string RealValueTextA(double value);

// Leading integer with the base taken from the text (optional white space and sign, then "0x"/"0X"
// hexadecimal, "0" octal, else decimal); 0 without digits. Values beyond 32 bits saturate.
int32_t ReadIntValue(const std::wstring& text);
int32_t ReadIntValueA(const std::string& text);
// Leading decimal real rounded to float; 0 without a number.
float ReadRealValue(const std::wstring& text);
float ReadRealValueA(const std::string& text);
// A double as float; beyond float's range it becomes an infinity.
float RoundToFloat(double value);

// The first maxUnits UTF-16 code units of a text; a character outside the basic plane counts two and is
// never split.
std::wstring CutToUtf16Units(const std::wstring& text, size_t maxUnits);

}  // namespace ZelSource
