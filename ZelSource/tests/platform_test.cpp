/*
 * Checks the platform layer: a millisecond tick count and a sleep that leaves errno alone, system
 * text for error codes, and setting and reading the last error. It also covers loading a shared
 * library and looking up its symbols with error text, event-log entries appended to the file named
 * by SKYPLATE_EVENT_LOG, and the running program's path and folder.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "ZelSource/platform/clock.h"
#include "ZelSource/platform/event_log.h"
#include "ZelSource/platform/last_error.h"
#include "ZelSource/platform/library.h"
#include "ZelSource/platform/program.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"

namespace ZelSource {
namespace {

using skyplate::tests::TempFolder;

TEST(PlatformClock, TickCountIsMonotonicAndSleepKeepsTheLastError) {
    const uint32_t start = ZelTickCount();
    errno = EAGAIN;
    ZelSleep(30);
    EXPECT_EQ(errno, EAGAIN);
    const uint32_t end = ZelTickCount();
    // The difference is taken as uint32_t, so it stays correct across the wrap: a start of
    // 0xFFFFFFF0 and an end of 0x0000000E give 30.
    EXPECT_GE(static_cast<uint32_t>(end - start), 30u);
    // A step backwards would give a huge unsigned difference, so the upper bound shows the clock
    // moved forward.
    EXPECT_LT(static_cast<uint32_t>(end - start), 60000u) << "unsigned difference of a forward step";
}

TEST(PlatformLastError, SystemTextForKnownAndUnknownCodes) {
    EXPECT_EQ(SystemErrorText(ENOENT), L"No such file or directory");
    // An unknown code gives empty text, which the logger shows as nothing between the colon and
    // the bracket.
    EXPECT_EQ(SystemErrorText(0xABCDE), L"");
    ZelSetLastError(EPIPE);
    EXPECT_EQ(ZelGetLastError(), EPIPE);
}

TEST(PlatformLibrary, LoadFailureNamesTheFile) {
    ZelLibrary library;
    // A failed load returns false and leaves a message naming the file; Symbol on an unloaded
    // library returns null and keeps LastError non-empty.
    EXPECT_FALSE(library.Load("libNoSuchCore.so"));
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_NE(library.LastError().find("libNoSuchCore.so"), std::string::npos) << library.LastError();
    EXPECT_EQ(library.Symbol("cos"), nullptr);
    EXPECT_FALSE(library.LastError().empty());
}

TEST(PlatformLibrary, BindsExportsByNameAndReportsMissingOnes) {
    ZelLibrary library;
    ASSERT_TRUE(library.Load("libm.so.6")) << library.LastError();
    auto cosine = reinterpret_cast<double (*)(double)>(library.Symbol("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    // A missing export returns null, and LastError then names that export.
    EXPECT_EQ(library.Symbol("SkyplateNoSuchExport"), nullptr);
    EXPECT_NE(library.LastError().find("SkyplateNoSuchExport"), std::string::npos) << library.LastError();
    library.Unload();
    EXPECT_FALSE(library.IsLoaded());
}

TEST(PlatformEventLog, EntriesGoToTheFileNamedInTheEnvironment) {
    TempFolder folder;
    const std::string file = folder.Path() + "/events.log";
    // The file does not exist yet; each ReportEventLogEntry call appends one line of the form
    // "source: message", with wide text written as UTF-8.
    ASSERT_EQ(setenv("SKYPLATE_EVENT_LOG", file.c_str(), 1), 0);
    errno = ENOENT;
    ReportEventLogEntry("SkyPlateService", L"Service started");
    EXPECT_EQ(errno, ENOENT);
    ReportEventLogEntry("SkyPlateService", L"Frame caf\u00e9 removed");
    // The variable is removed so that later tests do not write entries into this folder.
    unsetenv("SKYPLATE_EVENT_LOG");

    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "SkyPlateService: Service started\nSkyPlateService: Frame caf\xc3\xa9 removed\n");
}

TEST(PlatformProgram, PathAndFolderOfTheRunningProgram) {
    const std::string path = ProgramPath();
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(path.empty());
    // The folder is everything before the last '/', so its length equals that slash's position,
    // and the name after the slash is the test program's own.
    EXPECT_EQ(path.rfind('/'), folder.size());
    EXPECT_EQ(path.substr(0, folder.size()), folder);
    EXPECT_EQ(path.substr(folder.size() + 1), "ZelSourceTests");
}

}  // namespace
}  // namespace ZelSource
