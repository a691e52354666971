#pragma once
// Helpers shared by the framework's tests: capturing what the process writes to standard output or
// standard error, log settings that are put back after a test, and a temporary folder.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ZelSource/ZelLog.h"

namespace ZelSource::testing {

// Sends everything written to one file descriptor (STDOUT_FILENO or STDERR_FILENO) into a temporary
// file until Finish, which puts the descriptor back and returns what was written. Keep the span short:
// the test framework's own messages would land in the file too.
class OutputCapture {
public:
    explicit OutputCapture(int fd) : fd_(fd) {
        std::fflush(nullptr);
        file_ = std::tmpfile();
        saved_ = dup(fd_);
        dup2(fileno(file_), fd_);
    }
    ~OutputCapture() { Finish(); }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::string Finish() {
        if (saved_ < 0) return text_;
        std::fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
        std::rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), file_)) > 0) text_.append(buffer, n);
        std::fclose(file_);
        return text_;
    }

private:
    int fd_;
    int saved_ = -1;
    std::FILE* file_ = nullptr;
    std::string text_;
};

// Log settings for one test; the process-wide settings come back when it ends.
class ScopedLogSettings {
public:
    ScopedLogSettings(bool enabled, int minimumLevel, unsigned targetFlags,
                      const wchar_t* programPrefix = L"ZelLog : ")
        : saved_(LogSettings()) {
        LogSettings() = ZelLogSettings{enabled, minimumLevel, targetFlags, programPrefix};
    }
    ~ScopedLogSettings() { LogSettings() = saved_; }
    ScopedLogSettings(const ScopedLogSettings&) = delete;
    ScopedLogSettings& operator=(const ScopedLogSettings&) = delete;

private:
    ZelLogSettings saved_;
};

// A temporary folder, removed with its content when the test ends.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/zelsource-test-XXXXXX";
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Makes a folder the current directory for one test.
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const std::string& folder) {
        char current[PATH_MAX];
        saved_ = getcwd(current, sizeof(current)) ? current : "/";
        if (chdir(folder.c_str()) != 0) saved_.clear();
    }
    ~ScopedCurrentDirectory() {
        if (!saved_.empty() && chdir(saved_.c_str()) != 0) std::perror("chdir");
    }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    std::string saved_;
};

inline std::string CurrentDirectory() {
    char current[PATH_MAX];
    return getcwd(current, sizeof(current)) ? current : "";
}

}  // namespace ZelSource::testing
