#include "ZelSource/ZelPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
    // Readable by all, writable by its owner, whatever the umask of whoever started the program: the
    // service (root) creates files that the configuration program's user reads.
    bool created = true;
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kCreatedFileMode);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    }
    if (fd < 0 || (created && fchmod(fd, kCreatedFileMode) != 0)) {
        int error = errno;
        if (fd >= 0) close(fd);
        errno = error;
        ZEL_EXCEPTION_ERR(L"ZelFileCreate failed");
        return false;
    }
    close(fd);
    return true;
}

}  // namespace ZelSource
