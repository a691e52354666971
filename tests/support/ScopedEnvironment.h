#pragma once
// Process-wide state that one test changes and puts back: an environment variable, the current folder.
#include <string>

namespace skyplate::tests {

// Sets (or, with no value, unsets) an environment variable while it lives.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value);
    explicit ScopedEnvironment(const char* name);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void Remember();

    std::string name_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Makes a folder the current directory while it lives.
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const std::string& folder);
    ~ScopedCurrentDirectory();
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    std::string saved_;
};

std::string CurrentDirectory();

}  // namespace skyplate::tests
