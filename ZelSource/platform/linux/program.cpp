/*
 * Finds the running program's own executable through the /proc/self/exe link, and the folder
 * holding it, returning an empty string when either cannot be worked out.
 */
#include "ZelSource/platform/program.h"

#include <limits.h>
#include <unistd.h>

namespace ZelSource {

std::string ProgramPath() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) return {};
    return std::string(path, static_cast<size_t>(length));
}

std::string ProgramFolder() {
    std::string path = ProgramPath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace ZelSource
