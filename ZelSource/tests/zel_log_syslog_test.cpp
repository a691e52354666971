// A file that includes <syslog.h> first, whose LOG_DEBUG macro shadows the framework's level name.
#include <syslog.h>

#include "ZelSource/ZelLog.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"

namespace ZelSource {
namespace {

TEST(ZelLogLevels, DebugShorthandKeepsItsLevelBesideSyslog) {
    skyplate::tests::ScopedLogSettings settings(true, LOG_INFORMATION, LOG_TO_DEBUGGER | LOG_NO_TIMESTAMP, nullptr);
    skyplate::tests::OutputCapture debugger(STDERR_FILENO);
    ZEL_DEBUG(L"hidden");
    ZEL_INFO(L"shown");
    EXPECT_EQ(debugger.Finish(), "Information - shown\n");
}

}  // namespace
}  // namespace ZelSource
