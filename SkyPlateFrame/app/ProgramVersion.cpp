/*
 * Turns a version text into one comparable number from its first two numeric parts.
 */
#include "SkyPlateFrame/app/ProgramVersion.h"

#include <cstdio>

namespace skyplate::frame {

int ProgramVersionNumber(const std::string& text) {
    int major = 0;
    int minor = 0;
    if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) != 2) return 0;
    return major * 10 + minor;
}

}  // namespace skyplate::frame
