#include "ZelSource/config/ZelConfigFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelText.h"
#include "ZelSource/platform/clock.h"

namespace ZelSource {

namespace {
constexpr unsigned kRetryMs = 10;
constexpr mode_t kLockFolderMode = 0700;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The lock folder, made when missing, as it must be: a folder of the configuration folder's owner that
// nobody else may enter. Its descriptor, or -1 (logged) when what is there is not such a folder.
int OpenLockFolder(const std::string& configurationFile) {
    const std::string folder = ZelConfigFileLock::LockFolderOf(configurationFile);
    struct stat parent {};
    if (stat(FolderOf(configurationFile).c_str(), &parent) != 0) return -1;
    if (mkdir(folder.c_str(), kLockFolderMode) == 0) {
        // A writer running as root makes it for the configuration's owner (a service with a user of its own).
        if (geteuid() == 0 && parent.st_uid != 0 && lchown(folder.c_str(), parent.st_uid, parent.st_gid) != 0)
            return -1;
        chmod(folder.c_str(), kLockFolderMode);  // whatever the umask
    } else if (errno != EEXIST) {
        return -1;
    }
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0 && info.st_uid == parent.st_uid && (info.st_mode & 077) == 0) return fd;
    if (fd >= 0) close(fd);
    ZEL_EXCEPTION(
        L"Configuration lock folder %ls is not the configuration writers' alone (owner, mode or type), "
        L"it is not used",
        ZelUtf8ToWide(folder).c_str());
    errno = EPERM;
    return -1;
}

int OpenLockFile(const std::string& configurationFile) {
    const int folder = OpenLockFolder(configurationFile);
    if (folder < 0) return -1;
    const int fd = openat(folder, "lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    const int error = errno;
    close(folder);
    errno = error;
    return fd;
}
}  // namespace

ZelConfigFileLock::ZelConfigFileLock(const std::string& configurationFile, unsigned timeoutMs) {
    const std::string path = LockFileOf(configurationFile);
    fd_ = OpenLockFile(configurationFile);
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
