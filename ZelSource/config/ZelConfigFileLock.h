#pragma once
// The lock that every writer of a configuration file takes around reading, merging and replacing it: the
// service at start and when it saves what it changed, the builder's "/SetCfg". An advisory lock (flock) on
// the file "lock" in a folder beside the configuration ("Configuration.xml.lock.d"), not on the file
// itself, which each save replaces by renaming a new file over it.
//
// Only the configuration's writers may take it: the folder belongs to the owner of the configuration's
// folder and nobody else may enter it (mode 0700), so no other local user can open the lock file to hold
// the lock. A folder in its place that is not so (another owner, open to others, a symbolic link) is not
// used: the lock is then not held, and writers write nothing.
#include <string>

namespace ZelSource {

class ZelConfigFileLock {
public:
    // Waits up to timeoutMs for the lock; a writer holds it for milliseconds. Logs when it cannot be had.
    ZelConfigFileLock(const std::string& configurationFile, unsigned timeoutMs);
    ~ZelConfigFileLock();
    ZelConfigFileLock(const ZelConfigFileLock&) = delete;
    ZelConfigFileLock& operator=(const ZelConfigFileLock&) = delete;

    bool Held() const { return held_; }
    static std::string LockFolderOf(const std::string& configurationFile) { return configurationFile + ".lock.d"; }
    static std::string LockFileOf(const std::string& configurationFile) {
        return LockFolderOf(configurationFile) + "/lock";
    }

private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace ZelSource
