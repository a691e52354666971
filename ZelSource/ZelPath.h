#pragma once
// The program's folder as current directory, and paths into the data folder "Data/".
#include <string>

namespace ZelSource {

extern const char* const kDataFolder;  // "Data/"

// Makes the running program's folder the current directory.
void SetModuleDirectory();
// "x" -> "Data/x"; with absolute, "<current directory>/Data/x". A path starting with "/" is returned as is.
std::string ZelResolvePath(std::string path, bool absolute);
// Creates (or truncates) a file so that it exists and is empty.
bool ZelFileCreate(const std::string& path, bool inDataFolder);

}  // namespace ZelSource
