#include "ZelSource/ZelPath.h"

#include <unistd.h>
#include <cstdio>

#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/program.h"

namespace ZelSource {

const char* const kDataFolder = "Data/";

void SetModuleDirectory() {
    std::string folder = ProgramFolder();
    if (folder.empty()) {
        ZEL_EXCEPTION_ERR(L"GetModuleFileName failed");
        return;
    }
    if (chdir(folder.c_str()) != 0) {
        ZEL_EXCEPTION_ERR(L"SetCurrentDirectory failed");
        return;
    }
    ZEL_DEBUG(L"Current path %s ", folder.c_str());
}

std::string ZelResolvePath(std::string path, bool absolute) {
    if (path.rfind("/", 0) != 0 && path.rfind(kDataFolder, 0) != 0) path = kDataFolder + path;
    if (absolute && path.rfind("/", 0) != 0) {
        // Linux paths keep their "/" separators.
        char current[1024];
        if (getcwd(current, sizeof(current))) {
            std::string folder(current);
            if (folder.back() != '/') folder += '/';  // the root folder already ends with one
            path = folder + path;
        }
    }
    return path;
}

bool ZelFileCreate(const std::string& path, bool inDataFolder) {
    std::string target = inDataFolder ? ZelResolvePath(path, false) : path;
    FILE* file = std::fopen(target.c_str(), "w+");
    if (!file) {
        ZEL_EXCEPTION_ERR(L"ZelFileCreate failed");
        return false;
    }
    std::fclose(file);
    return true;
}

}  // namespace ZelSource
