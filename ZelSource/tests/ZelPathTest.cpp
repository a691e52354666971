/*
 * Checks how ZelResolvePath puts relative paths under "Data/" and, when asked, makes them absolute
 * against the current directory. Checks that ZelFileCreate empties an existing file, creates a new
 * one in the data folder, and logs a failure with the system error. Checks that SetModuleDirectory
 * makes the running program's folder current and logs the path. Each test works in a TempFolder or
 * a folder made current through ScopedCurrentDirectory, which are removed or put back when the
 * test ends.
 */
#include "ZelSource/ZelPath.h"

#include <unistd.h>

#include <sys/stat.h>
#include <climits>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"

namespace ZelSource {
namespace {

using skyplate::tests::CurrentDirectory;
using skyplate::tests::OutputCapture;
using skyplate::tests::ScopedCurrentDirectory;
using skyplate::tests::ScopedLogSettings;
using skyplate::tests::TempFolder;

TEST(ZelResolvePath, PutsRelativePathsIntoTheDataFolder) {
    TempFolder folder;
    ScopedCurrentDirectory inFolder(folder.Path());
    // The current directory is read after the change, because the absolute cases expect this
    // folder as their base.
    const std::string cwd = CurrentDirectory();
    struct Case {
        const char* path;
        bool absolute;
        std::string expected;
    };
    // A relative path gains "Data/" unless it already begins with "Data/", so "sub/Message.xml"
    // becomes "Data/sub/Message.xml". An absolute path stays unchanged in both modes, and absolute
    // mode puts the current directory and a slash in front.
    const Case cases[] = {
        {"Message.xml", false, "Data/Message.xml"},
        {"Data/Message.xml", false, "Data/Message.xml"},
        {"sub/Message.xml", false, "Data/sub/Message.xml"},
        {"Database.xml", false, "Data/Database.xml"},  // "Data" without its slash is no data folder
        {"", false, "Data/"},
        {"/etc/skyplate.xml", false, "/etc/skyplate.xml"},
        {"/etc/skyplate.xml", true, "/etc/skyplate.xml"},
        {"Message.xml", true, cwd + "/Data/Message.xml"},
        {"Data/Message.xml", true, cwd + "/Data/Message.xml"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZelResolvePath(c.path, c.absolute), c.expected) << c.path << " absolute " << c.absolute;
}

TEST(ZelResolvePath, AbsoluteFormBelowTheRootFolderHasOneSlash) {
    ScopedCurrentDirectory inRoot("/");
    // Here the base already ends in a slash, and the expected result shows that no second slash is
    // added.
    EXPECT_EQ(ZelResolvePath("Message.xml", true), "/Data/Message.xml");
}

TEST(ZelFileCreate, EmptiesAnExistingFile) {
    TempFolder folder;
    const std::string path = folder.Path() + "/Configuration.xml";
    // The temporary stream writes and closes at the end of this statement, so the file has content
    // before ZelFileCreate runs.
    std::ofstream(path) << "<Configuration>old</Configuration>";

    EXPECT_TRUE(ZelFileCreate(path, false));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
}

TEST(ZelFileCreate, CreatesInTheDataFolderOfTheCurrentDirectory) {
    TempFolder folder;
    // The Data folder must already exist; ZelFileCreate is expected to place the file in it, not
    // to create the folder.
    ASSERT_EQ(mkdir((folder.Path() + "/Data").c_str(), 0755), 0);
    ScopedCurrentDirectory inFolder(folder.Path());

    EXPECT_TRUE(ZelFileCreate("Configuration.xml", true));
    EXPECT_EQ(access((folder.Path() + "/Data/Configuration.xml").c_str(), F_OK), 0);
    EXPECT_NE(access((folder.Path() + "/Configuration.xml").c_str(), F_OK), 0);
}

TEST(ZelFileCreate, FailureIsLoggedWithTheSystemError) {
    TempFolder folder;
    ScopedLogSettings settings(true, 0, LOG_TO_DEBUGGER | LOG_NO_TIMESTAMP, L"Service : ");
    OutputCapture debugger(STDERR_FILENO);
    // The "missing" folder is never created, so creation fails with ENOENT; the log line names the
    // function but not the path.
    const bool created = ZelFileCreate(folder.Path() + "/missing/Configuration.xml", false);
    const std::string log = debugger.Finish();

    EXPECT_FALSE(created);
    EXPECT_EQ(log,
              "Service : Exception - ZelFileCreate failed with last error [0x00000002:No such file or "
              "directory]\n");
}

TEST(SetModuleDirectory, MakesTheProgramFolderCurrentAndLogsIt) {
    char exe[PATH_MAX];
    // readlink does not add a terminator, so the string is built from the returned length and then
    // cut at the last '/'.
    ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    ASSERT_GT(length, 0);
    std::string programFolder(exe, static_cast<size_t>(length));
    programFolder.resize(programFolder.rfind('/'));

    // Starting from the root folder makes the change of directory visible.
    ScopedCurrentDirectory inRoot("/");
    ScopedLogSettings settings(true, 0, LOG_TO_DEBUGGER | LOG_NO_TIMESTAMP, nullptr);
    OutputCapture debugger(STDERR_FILENO);
    SetModuleDirectory();
    const std::string log = debugger.Finish();

    EXPECT_EQ(CurrentDirectory(), programFolder);
    // The debug line ends with a space before its newline.
    EXPECT_EQ(log, "Debug - Current path " + programFolder + " \n");
}

}  // namespace
}  // namespace ZelSource
