#pragma once
// The program's folder as current directory, and paths into the data folder "Data/".
#include <string>

namespace ZelSource {

extern const char* const kDataFolder;  // "Data/"

// Makes the running program's folder the current directory.
void SetModuleDirectory();
// "x" -> "Data/x"; with absolute, "<current directory>/Data/x". A path starting with "/" is returned as is.
std::string ZelResolvePath(std::string path, bool absolute);
// The mode of every file the programs create (rw-r--r--), set whatever the umask.
constexpr unsigned kCreatedFileMode = 0644;
// Creates (or truncates) a file so that it exists and is empty. A new file gets kCreatedFileMode; an
// existing one keeps its mode.
bool ZelFileCreate(const std::string& path, bool inDataFolder);

}  // namespace ZelSource
