// The builder against a local user who plants its install mutex before its first run: a name in /dev/shm
// (where the mutex once lived), a lock folder of that user's, a lock file that is a link. Whatever was
// planted, "/SetCfg" and "/StartService" (which the service's crash recovery runs) still do their work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/ChildProcess.h"
#include "tests/support/Files.h"

namespace skyplate::hostile {
namespace {

namespace fs = std::filesystem;
using namespace skyplate::tests;

constexpr uid_t kNobody = 65534;

class BuilderHostile : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root: a private /dev/shm and files of another user";
        fs::create_directories(folder_.File("install/Data"));
        fs::create_directories(folder_.File("scratch"));
        fs::copy_file(SKYPLATE_HOSTILE_BUILDER, folder_.File("install/SkyPlateBuilder"));
        WriteFile(ConfigFile(), "<Configuration><Version>2.0.0.0</Version></Configuration>\n");
        WriteScript(folder_.File("bin/systemctl"), "echo \"$*\" >> " + folder_.File("systemctl.log"));
    }
    std::string ConfigFile() const { return folder_.File("install/Data/Configuration.xml"); }
    std::string LockFolder() const { return folder_.File("locks"); }

    // The builder in a mount namespace of its own whose /dev/shm is a fresh tmpfs; `plant` runs there first.
    RunResult Builder(const std::string& plant, const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                                      "mount -t tmpfs tmpfs /dev/shm && " + plant + " && exec \"$0\" \"$@\"",
                                      folder_.File("install/SkyPlateBuilder")};
        argv.insert(argv.end(), args.begin(), args.end());
        return skyplate::tests::Run(argv,
                   {{"SKYPLATE_LOCK_DIR", LockFolder()},
                    {"PATH", folder_.File("bin") + ":" + std::string(getenv("PATH"))}},
                   folder_.File("scratch"));
    }

    TempFolder folder_;
};

TEST_F(BuilderHostile, APlantedMutexNameKeepsNoVerbFromItsWork) {
    const std::string nobody = std::to_string(kNobody);
    struct Case {
        const char* what;
        std::string plant;
        bool mutexRefused;
    };
    const Case cases[] = {
        {"a link in /dev/shm", "ln -s /nonexistent /dev/shm/sem.SkyPlate_Service_Install", false},
        {"a lock folder of another user", "mkdir -p " + LockFolder() + " && chown " + nobody + " " + LockFolder(),
         true},
        {"a lock folder anyone may write", "mkdir -p " + LockFolder() + " && chmod 1777 " + LockFolder(), true},
        {"the lock file a link", "mkdir -p " + LockFolder() + " && ln -s /etc/passwd " + LockFolder() +
                                     "/SkyPlate_Service_Install.lock",
         true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(LockFolder());
        const std::string value = "standard" + std::to_string(++round);
        RunResult set = Builder(c.plant, {"/SetCfg", "TuioProfile", value});
        EXPECT_EQ(1, set.exitCode) << set.err;
        EXPECT_NE(std::string::npos, ReadFile(ConfigFile()).find("<TuioProfile>" + value + "</TuioProfile>"));
        EXPECT_EQ(c.mutexRefused, set.err.find("Exception - CreateMutex Failed") != std::string::npos) << set.err;

        fs::remove_all(LockFolder());
        RunResult start = Builder(c.plant, {"/StartService", "0"});
        EXPECT_EQ(1, start.exitCode) << start.err;
    }
    EXPECT_EQ(std::size(cases), Lines(ReadFile(folder_.File("systemctl.log"))).size());
    EXPECT_NE(std::string::npos, ReadFile("/etc/passwd").find("root:")) << "the link's target is untouched";
}

}  // namespace
}  // namespace skyplate::hostile
