#pragma once
// Version numbers of firmware, minimum host version and driver are integers major x 10 + minor (26 is
// 2.6) and are compared as integers.
#include <string>

namespace skyplate::protocol {

constexpr int VersionMajor(int version) { return version / 10; }
constexpr int VersionMinor(int version) { return version % 10; }
inline std::string VersionText(int version) {
    return std::to_string(VersionMajor(version)) + "." + std::to_string(VersionMinor(version));
}

}  // namespace skyplate::protocol
