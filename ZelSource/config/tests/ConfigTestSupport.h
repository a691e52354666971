#pragma once
// A temporary folder per test and whole-file helpers for the configuration store's tests.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ZelSource/ZelLog.h"

namespace ZelSource {
namespace testing_support {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelconfig.XXXXXX").string();
        if (mkdtemp(&pattern[0])) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Sends every log line, Debug included, to standard error without timestamp or program prefix while it
// lives, so that a test can capture the lines; restores the settings afterwards.
class LogLines {
public:
    LogLines() : saved_(LogSettings()) {
        ZelLogSettings& settings = LogSettings();
        settings.enabled = true;
        settings.minimumLevel = LOG_DEBUG;
        settings.targetFlags = LOG_TO_DEBUGGER | LOG_NO_TIMESTAMP;
        settings.programPrefix = nullptr;
        ::testing::internal::CaptureStderr();
    }
    ~LogLines() {
        if (!taken_) ::testing::internal::GetCapturedStderr();
        LogSettings() = saved_;
    }
    std::string Take() {
        taken_ = true;
        return ::testing::internal::GetCapturedStderr();
    }

private:
    ZelLogSettings saved_;
    bool taken_ = false;
};

}  // namespace testing_support
}  // namespace ZelSource
