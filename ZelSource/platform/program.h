#pragma once
#include <string>

namespace ZelSource {

// Full path of the running program (from /proc/self/exe); empty when it cannot be read, errno set.
std::string ProgramPath();
// The folder of the running program, without a trailing slash; empty when unknown.
std::string ProgramFolder();

}  // namespace ZelSource
