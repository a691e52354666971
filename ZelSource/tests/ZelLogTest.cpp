/*
 * Checks what ZelLog writes for a single call: the local-time stamp, the program prefix, the level
 * prefix, the message cut to 259 characters, the optional last-error part and the newline, each
 * switched by the process-wide target flags. Each test installs its settings through
 * ScopedLogSettings, which puts the previous ones back when it ends. It reads the output by
 * redirecting standard output (console) or standard error (debugger) with OutputCapture before the
 * call and finishing the capture after it. Further tests cover the enabled switch and minimum
 * level, the settings ConfigureProgramLog installs, and lines from many threads arriving whole and
 * in order.
 */
#include "ZelSource/ZelLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"

namespace ZelSource {
namespace {

using skyplate::tests::OutputCapture;
using skyplate::tests::ScopedLogSettings;

// Without the stamp and the trailing newline, a captured line holds only prefixes, message and
// error part, so it can be compared as an exact string.
constexpr unsigned kBare = LOG_NO_TIMESTAMP | LOG_NO_NEWLINE;

// What one call writes to standard error (the debugger output).
template <typename... Args>
std::string DebuggerLine(int level, const wchar_t* prefix, bool withLastError, const wchar_t* format, Args... args) {
    // The capture starts before the call and ends after it, so the returned text is exactly what
    // this one call put on standard error.
    OutputCapture capture(STDERR_FILENO);
    ZelLog(level, prefix, withLastError, format, args...);
    return capture.Finish();
}

// Builds the stamp the way a stamped line must begin: four-digit year, month and day joined by
// colons, then hours and minutes, then a space, all in local time.
std::string LocalStamp(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the added 1900 and 1.
    std::snprintf(text, sizeof(text), "%04d:%02d:%02d %02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return text;
}

TEST(ZelLogLine, StampsLocalTimeThenPrefixesMessageAndNewline) {
    ScopedLogSettings settings(true, 0, LOG_TO_DEBUGGER, L"Service : ");
    // The minute may change while the call runs, so the clock is read before and after, and the
    // line may match the stamp of either reading.
    std::time_t before = std::time(nullptr);
    std::string line = DebuggerLine(LOG_EXCEPTION, kLogPrefixException, false, L"Bind(port = %i) failed", 3000);
    std::time_t after = std::time(nullptr);

    // The program prefix from the settings comes first, then the level prefix, then the formatted
    // message.
    const std::string rest = "Service : Exception - Bind(port = 3000) failed\n";
    EXPECT_TRUE(line == LocalStamp(before) + rest || line == LocalStamp(after) + rest) << line;
}

TEST(ZelLogLine, MissingPrefixesLeaveOnlyTheirParts) {
    {
        // A null level prefix removes only that part; the program prefix and message remain.
        ScopedLogSettings settings(true, 0, LOG_TO_DEBUGGER | LOG_NO_TIMESTAMP, L"Config ");
        EXPECT_EQ(DebuggerLine(LOG_INFORMATION, nullptr, false, L"plain"), "Config plain\n");
    }
    // A null program prefix leaves the level prefix and message, as the expected "Debug - x=7"
    // shows.
    ScopedLogSettings settings(true, 0, LOG_TO_DEBUGGER | LOG_NO_TIMESTAMP, nullptr);
    EXPECT_EQ(DebuggerLine(LOG_DEBUG, kLogPrefixDebug, false, L"x=%d", 7), "Debug - x=7\n");
}

TEST(ZelLogLine, NoTimestampAndNoNewlineTogetherGiveBarePrefixesAndMessage) {
    // The program prefix is left out here, so ScopedLogSettings' default "ZelLog : " is the one
    // expected in the output.
    ScopedLogSettings settings(true, 0, LOG_TO_DEBUGGER | kBare);
    EXPECT_EQ(DebuggerLine(LOG_INFORMATION, kLogPrefixInformation, false, L"hello %ls", L"frame"),
              "ZelLog : Information - hello frame");
}

TEST(ZelLogLine, MessageIsCutTo259Characters) {
    ScopedLogSettings settings(true, 0, LOG_TO_DEBUGGER | kBare, nullptr);
    struct Case {
        size_t length;
        size_t written;
    };
    // The cases lie around the limit: 258 and 259 characters come through whole with the final 'z'
    // kept, while 260 and 300 lose everything past the 259th character, so only 259 'm's remain.
    for (Case c : {Case{258, 258}, Case{259, 259}, Case{260, 259}, Case{300, 259}}) {
        std::wstring message(c.length, L'm');
        message.back() = L'z';  // shows whether the end survived
        std::string expected(c.written, 'm');
        if (c.written == c.length) expected.back() = 'z';
        EXPECT_EQ(DebuggerLine(LOG_INFORMATION, nullptr, false, L"%ls", message.c_str()), expected)
            << c.length << " characters";
    }
}

TEST(ZelLogLine, LastErrorPartShowsCodeInEightUpperCaseHexDigitsAndSystemText) {
    ScopedLogSettings settings(true, 0, LOG_TO_DEBUGGER | LOG_NO_TIMESTAMP, L"Service : ");
    // A real failed bind: a second socket on a loopback port that is already taken.
    int first = socket(AF_INET, SOCK_STREAM, 0);
    int second = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ASSERT_EQ(bind(first, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(first, 1), 0);
    // The first bind used port zero, so the system chose a free port; getsockname writes that port
    // back into address, and the second bind then aims at the same taken port.
    ASSERT_EQ(getsockname(first, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ASSERT_NE(bind(second, reinterpret_cast<sockaddr*>(&address), size), 0);
    // Checking errno here ties the logged code to this bind failure and not to an earlier error.
    ASSERT_EQ(errno, EADDRINUSE);

    std::string line =
        DebuggerLine(LOG_EXCEPTION, kLogPrefixException, true, L"Bind(port = %i) failed", ntohs(address.sin_port));
    // This check runs before close, which could itself change errno.
    EXPECT_EQ(errno, EADDRINUSE) << "logging must leave the caller's last error alone";
    close(first);
    close(second);
    // The code part is EADDRINUSE as eight upper-case hex digits, followed by a colon and the
    // system's text for that code.
    EXPECT_EQ(line, "Service : Exception - Bind(port = " + std::to_string(ntohs(address.sin_port)) +
                        ") failed with last error [0x00000062:Address already in use]\n");
}

TEST(ZelLogLine, CodeWithoutSystemTextEndsWithColonAndBracket) {
    ScopedLogSettings settings(true, 0, LOG_TO_DEBUGGER | kBare, nullptr);
    // 0xABCDE has no system text, so the padded code 0x000ABCDE is followed directly by the colon
    // and the closing bracket.
    errno = 0xABCDE;
    EXPECT_EQ(DebuggerLine(LOG_EXCEPTION, nullptr, true, L"failed"), "failed with last error [0x000ABCDE:]");
}

TEST(ZelLogLine, PerCentSignsReachTheConsoleUnchanged) {
    ScopedLogSettings settings(true, 0, LOG_TO_CONSOLE | LOG_NO_TIMESTAMP, nullptr);
    OutputCapture console(STDOUT_FILENO);
    OutputCapture debugger(STDERR_FILENO);
    // The format's "%%" becomes one per-cent sign, but the per-cent signs inside the argument must
    // arrive as they are, so the formatted text cannot be run through a formatter a second time.
    ZelLog(LOG_INFORMATION, nullptr, false, L"100%% done, %ls", L"%s %n %d %%");
    EXPECT_EQ(console.Finish(), "100% done, %s %n %d %%\n");
    EXPECT_EQ(debugger.Finish(), "") << "flag 1 alone writes to the console only";
}

TEST(ZelLogLevels, EnabledSwitchAndMinimumLevelDecideWhatIsWritten) {
    struct Case {
        bool enabled;
        int minimumLevel;
        int level;
        bool written;
    };
    // Disabled logging writes nothing at any level. With minimum 1, debug is dropped while
    // information and exception pass; with minimum 2, information is dropped too. Level -1 falls
    // below minimum 0 and is dropped.
    const Case cases[] = {
        {false, 0, LOG_EXCEPTION, false}, {false, 0, LOG_DEBUG, false},  // nothing before the program enables it
        {true, 1, LOG_DEBUG, false},      {true, 1, LOG_INFORMATION, true},  {true, 1, LOG_EXCEPTION, true},
        {true, 0, LOG_DEBUG, true},       {true, 2, LOG_INFORMATION, false}, {true, 0, -1, false},
    };
    for (const Case& c : cases) {
        ScopedLogSettings settings(c.enabled, c.minimumLevel, LOG_TO_DEBUGGER | LOG_TO_CONSOLE);
        OutputCapture console(STDOUT_FILENO);
        OutputCapture debugger(STDERR_FILENO);
        ZelLog(c.level, kLogPrefixInformation, true, L"line");
        std::string consoleText = console.Finish();
        std::string debuggerText = debugger.Finish();
        EXPECT_EQ(!debuggerText.empty(), c.written)
            << "enabled " << c.enabled << " minimum " << c.minimumLevel << " level " << c.level;
        // Both targets are on, so in every case the console and the debugger must carry the same
        // text, whether empty or not.
        EXPECT_EQ(consoleText, debuggerText);
    }
}

TEST(ZelLogLevels, ProgramSettingsEnableInformationOnTheDebuggerOutput) {
    // The test starts disabled and console-only, so every field that ConfigureProgramLog sets
    // shows up as a change.
    ScopedLogSettings settings(false, 0, LOG_TO_CONSOLE);
    ConfigureProgramLog(L"Builder : ");
    EXPECT_TRUE(LogSettings().enabled);
    EXPECT_EQ(LogSettings().minimumLevel, 1);
    EXPECT_EQ(LogSettings().targetFlags, unsigned{LOG_TO_DEBUGGER});
    EXPECT_STREQ(LogSettings().programPrefix, L"Builder : ");
}

// Many threads log long lines to both targets at once: every line must come out whole, each exactly
// once, and each thread's lines in the order it wrote them.
TEST(ZelLogConcurrency, LinesFromManyThreadsNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 200;
    // Without a timestamp every line starts with a fixed prefix that sscanf can read.
    ScopedLogSettings settings(true, 0, LOG_TO_CONSOLE | LOG_TO_DEBUGGER | LOG_NO_TIMESTAMP, L"T : ");
    OutputCapture console(STDOUT_FILENO);
    OutputCapture debugger(STDERR_FILENO);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each worker fills its lines with its own letter, so a line that mixes two workers'
            // output fails the exact comparison.
            std::wstring payload(200, static_cast<wchar_t>(L'a' + t));
            for (int i = 0; i < kLinesEach; ++i)
                ZelLog(LOG_INFORMATION, kLogPrefixInformation, false, L"worker %d line %03d %ls", t, i,
                       payload.c_str());
        });
    }
    for (auto& thread : threads) thread.join();
    // Both captures are finished only after every thread has joined, so all of the lines are
    // present.
    const std::string outputs[] = {console.Finish(), debugger.Finish()};

    for (const std::string& output : outputs) {
        std::map<int, int> nextLine;
        size_t start = 0;
        int lines = 0;
        while (start < output.size()) {
            size_t end = output.find('\n', start);
            // A final piece that has no '\n' means a line was cut off.
            ASSERT_NE(end, std::string::npos) << "output ends inside a line";
            std::string line = output.substr(start, end - start);
            start = end + 1;
            int worker = -1;
            int index = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "T : Information - worker %d line %d ", &worker, &index), 2) << line;
            char buffer[64];
            std::snprintf(buffer, sizeof(buffer), "T : Information - worker %d line %03d ", worker, index);
            ASSERT_EQ(line, buffer + std::string(200, static_cast<char>('a' + worker)));
            // The map gives 0 for a worker not seen before, so each worker's first line must carry
            // index 0 and each later line one more; a repeated or missing line breaks this.
            ASSERT_EQ(index, nextLine[worker]) << "worker " << worker << " out of order";
            nextLine[worker] = index + 1;
            ++lines;
        }
        // The total count catches lines that are lost even when every line kept is whole and in
        // order.
        EXPECT_EQ(lines, kThreads * kLinesEach);
    }
}

}  // namespace
}  // namespace ZelSource
