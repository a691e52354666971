#include "ZelSource/config/ZelConfigFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelPath.h"
#include "ZelSource/ZelText.h"
#include "ZelSource/platform/clock.h"

namespace ZelSource {

namespace {
constexpr unsigned kRetryMs = 10;

int OpenLockFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kCreatedFileMode);
    if (fd >= 0) {
        fchmod(fd, kCreatedFileMode);  // whatever the umask
        return fd;
    }
    if (errno != EEXIST) return -1;
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // flock needs no write access: a writer that may not write the lock file (another user's) still locks.
    return fd >= 0 ? fd : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}
}  // namespace

ZelConfigFileLock::ZelConfigFileLock(const std::string& configurationFile, unsigned timeoutMs) {
    const std::string path = LockFileOf(configurationFile);
    fd_ = OpenLockFile(path);
    if (fd_ < 0) {
        ZEL_EXCEPTION_ERR(L"Configuration lock %ls cannot be opened", ZelUtf8ToWide(path).c_str());
        return;
    }
    const uint32_t start = ZelTickCount();
    for (;;) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        if (ZelTickCount() - start >= timeoutMs) {
            errno = EWOULDBLOCK;
            break;
        }
        ZelSleep(kRetryMs);
    }
    ZEL_EXCEPTION_ERR(L"Configuration lock %ls not taken within %u ms", ZelUtf8ToWide(path).c_str(), timeoutMs);
}

ZelConfigFileLock::~ZelConfigFileLock() {
    if (fd_ >= 0) close(fd_);  // releases the lock
}

}  // namespace ZelSource
