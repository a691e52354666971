#pragma once
// The program's version text and the number it is compared by.
#include <string>

namespace skyplate::frame {

constexpr const char* kProgramVersion = "4.0.1.21";

// The first two dot-separated parts as first x 10 + second ("4.0.1.21" gives 40); fewer than two
// numeric parts give 0.
int ProgramVersionNumber(const std::string& text);

}  // namespace skyplate::frame
