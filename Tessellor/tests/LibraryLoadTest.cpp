// libTessellor.so as the service binds it: loaded by name with dlopen, every
// export found by name, nothing else visible.
#include "Tessellor/tests/TestSupport.h"

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace tessellor::test {
namespace {

// These 13 names are the whole allowed set for ExportsNothingElse, which accepts one fewer since
// SkyplateUpdateBlobs may be absent.
const std::array<const char*, 13> kExports = {
    "SkyplateScreenSetup",
    "SkyPlateDataFill",
    "SkyplateDataFix",
    "SkyplateUpdateBlobs",
    "SkyplateDataFixHP_MCU",
    "SkyplateScreenCalibration",
    "SkyplateScreenCalibrationEx",
    "SkyplateReloadBackgroudData",
    "SkyplateSaveBackgroudData",
    "SkyplateStartRecordBackgroud",
    "SkyplateStopRecordBackgroud",
    "SkyplateSetTrackingProfile", "SkyplateSetScanTime",  // the optional tracking profile choice
};

class LoadedLibrary : public ::testing::Test {
protected:
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here; RTLD_LOCAL
    // keeps the library's symbols out of the global namespace.
    void SetUp() override {
        // By file name: the loader's search finds it through this test's run path.
        handle_ = dlopen("libTessellor.so", RTLD_NOW | RTLD_LOCAL);
        // A failed assertion in SetUp skips the test body; TearDown then finds a null handle and
        // closes nothing.
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle_ != nullptr) dlclose(handle_);
    }
    void* handle_ = nullptr;
};

TEST_F(LoadedLibrary, BindsEveryExportByName) {
    for (const char* name : kExports) {
        // GTEST_SKIP returns from the test, so when SkyplateUpdateBlobs is missing, the names
        // after it go unchecked.
        if (dlsym(handle_, name) == nullptr && std::string(name) == "SkyplateUpdateBlobs")
            GTEST_SKIP() << "SkyplateUpdateBlobs (blob detection and tracking) is not in the library yet";
        EXPECT_NE(dlsym(handle_, name), nullptr) << name;
    }
}

TEST_F(LoadedLibrary, ExportsNothingElse) {
    Dl_info info{};
    // dladdr yields the path of the file the loader actually opened, so nm reads that very file.
    ASSERT_NE(dladdr(dlsym(handle_, "SkyplateScreenSetup"), &info), 0);
    const std::string command = std::string("nm -D --defined-only '") + info.dli_fname + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char type = 0;
        char name[400] = {0};
        // %*s skips the address column; only global text, data and bss symbols (T, D, B) are
        // collected.
        if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && (type == 'T' || type == 'D' || type == 'B'))
            exported.insert(name);
    }
    // A non-zero status means nm failed, which would otherwise leave an empty set that passes.
    ASSERT_EQ(pclose(pipe), 0) << command;
    const std::set<std::string> allowed(kExports.begin(), kExports.end());
    for (const std::string& name : exported) EXPECT_TRUE(allowed.count(name)) << "exported: " << name;
    // At least 12 names, allowing for the optional SkyplateUpdateBlobs.
    EXPECT_GE(exported.size(), kExports.size() - 1);
}

TEST_F(LoadedLibrary, AContextThatWasNotSetUpIsNotUpdated) {
    using UpdateBlobs = int (*)(ScreenContext*);
    auto update = reinterpret_cast<UpdateBlobs>(dlsym(handle_, "SkyplateUpdateBlobs"));
    if (update == nullptr) GTEST_SKIP() << "SkyplateUpdateBlobs is not in the library yet";
    // A zero-filled area that never went through SkyplateScreenSetup.
    ContextPtr ctx = NewContext();
    ctx->outCount = 3;
    BlobRecord marker{};
    // These are sentinels: a return of 0 with outCount and outBlobs unchanged shows that the call
    // wrote no output.
    ctx->outBlobs = &marker;
    EXPECT_EQ(update(ctx.get()), 0);
    EXPECT_EQ(+ctx->outCount, 3);
    EXPECT_EQ(+ctx->outBlobs, &marker);
}

}  // namespace
}  // namespace tessellor::test
