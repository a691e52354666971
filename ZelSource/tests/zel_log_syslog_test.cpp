// A file that includes <syslog.h> first, whose LOG_DEBUG macro shadows the framework's level name.
#include <syslog.h>

#include "ZelSource/ZelLog.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

namespace ZelSource {
namespace {

TEST(ZelLogLevels, DebugShorthandKeepsItsLevelBesideSyslog) {
    testing::ScopedLogSettings settings(true, LOG_INFORMATION, LOG_TO_DEBUGGER | LOG_NO_TIMESTAMP, nullptr);
    testing::OutputCapture debugger(STDERR_FILENO);
    ZEL_DEBUG(L"hidden");
    ZEL_INFO(L"shown");
    EXPECT_EQ(debugger.Finish(), "Information - shown\n");
}

}  // namespace
}  // namespace ZelSource
