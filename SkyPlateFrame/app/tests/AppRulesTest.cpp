// The program version number the device's lowest version is compared with, and where the socket for
// the hand-over between two copies lives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "SkyPlateFrame/app/InstanceChannel.h"
#include "SkyPlateFrame/app/ProgramVersion.h"

namespace skyplate::frame {
namespace {

TEST(ProgramVersionNumber, FirstTwoPartsAsTenthsAndZeroWithoutThem) {
    const struct {
        const char* text;
        int number;
    } cases[] = {{"4.0.1.21", 40}, {"4.7", 47}, {"12.3.1", 123}, {"4", 0}, {"", 0}, {"x.1", 0}, {"4.x", 0}};
    for (const auto& c : cases) EXPECT_EQ(ProgramVersionNumber(c.text), c.number) << c.text;
    EXPECT_EQ(ProgramVersionNumber(kProgramVersion), 40);
}

class InstanceSocket : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) saved_ = runtime;
        char pattern[] = "/tmp/skyplate-app-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        rmdir(folder_.c_str());
        if (saved_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    }
    std::string Fallback() const { return "/tmp/skyplate-config-" + std::to_string(geteuid()); }

    std::string folder_;
    std::string saved_;
};

TEST_F(InstanceSocket, LivesInTheRuntimeFolderOnlyWhenThatIsTheUsersAlone) {
    chmod(folder_.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    EXPECT_EQ(InstanceSocketPath(), folder_ + "/.quillant-skyplate-config.socket");

    // A folder others may enter, no folder, or a relative path: the private folder under /tmp instead.
    chmod(folder_.c_str(), 0777);
    EXPECT_EQ(InstanceSocketPath(), Fallback() + "/.quillant-skyplate-config.socket");
    setenv("XDG_RUNTIME_DIR", (folder_ + "/missing").c_str(), 1);
    EXPECT_EQ(InstanceSocketPath(), Fallback() + "/.quillant-skyplate-config.socket");
    setenv("XDG_RUNTIME_DIR", "relative", 1);
    EXPECT_EQ(InstanceSocketPath(), Fallback() + "/.quillant-skyplate-config.socket");
    struct stat info {};
    ASSERT_EQ(stat(Fallback().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace skyplate::frame
