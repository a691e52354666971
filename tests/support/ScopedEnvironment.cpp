/*
 * Changes an environment variable or the current folder for the life of an object, and puts the
 * old value back in its destructor.
 */
#include "tests/support/ScopedEnvironment.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace skyplate::tests {

ScopedEnvironment::ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    Remember();
    setenv(name, value.c_str(), 1);
}

ScopedEnvironment::ScopedEnvironment(const char* name) : name_(name) {
    Remember();
    unsetenv(name);
}

void ScopedEnvironment::Remember() {
    // The old value is copied now, since a later setenv may invalidate the pointer getenv
    // returned.
    const char* previous = std::getenv(name_.c_str());
    hadPrevious_ = previous != nullptr;
    if (previous) previous_ = previous;
}

ScopedEnvironment::~ScopedEnvironment() {
    if (hadPrevious_)
        setenv(name_.c_str(), previous_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& folder) : saved_(CurrentDirectory()) {
    if (saved_.empty()) saved_ = "/";
    // If the change fails nothing is restored, so the destructor leaves the folder alone.
    if (chdir(folder.c_str()) != 0) saved_.clear();
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
    if (!saved_.empty() && chdir(saved_.c_str()) != 0) std::perror("chdir");
}

std::string CurrentDirectory() {
    char current[PATH_MAX];
    return getcwd(current, sizeof current) ? current : "";
}

}  // namespace skyplate::tests
