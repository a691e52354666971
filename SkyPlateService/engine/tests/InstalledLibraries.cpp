// The service finds libTessellor.so and libIrisbank.so by name through its run path; the test programs
// carry the install folder as theirs. Under AddressSanitizer, though, dlopen is entered through the
// sanitizer's runtime, whose run path names no such folder, so loading by name finds nothing. Loading the
// installed libraries by path before any test runs lets the later loads by name find them loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ZelSource/platform/library.h"

namespace {

class InstalledLibraries : public ::testing::Environment {
public:
    void SetUp() override {
        const char* folder = std::getenv("SKYPLATE_INSTALL_DIR");
        const std::string installDir = folder ? folder : ENGINE_INSTALL_DIR;
        static auto* kept = new std::vector<ZelSource::ZelLibrary*>;  // loaded for the whole run, as in the service
        for (const char* name : {"libTessellor.so", "libIrisbank.so"}) {
            ZelSource::ZelLibrary probe;
            if (probe.Load(name)) continue;  // found by name: nothing to help
            auto* library = new ZelSource::ZelLibrary;
            ASSERT_TRUE(library->Load(installDir + "/" + name)) << library->LastError();
            kept->push_back(library);
        }
    }
};

const auto* const installedLibraries = ::testing::AddGlobalTestEnvironment(new InstalledLibraries);

}  // namespace
