#pragma once
// The lock that every writer of a configuration file takes around reading, merging and replacing it: the
// service at start and when it saves what it changed, the builder's "/SetCfg". An advisory lock (flock) on
// a file beside the configuration ("Configuration.xml.lock"), not on the file itself, which each save
// replaces by renaming a new file over it.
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
    static std::string LockFileOf(const std::string& configurationFile) { return configurationFile + ".lock"; }

private:
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace ZelSource
