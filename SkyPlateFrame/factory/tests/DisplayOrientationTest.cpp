// The orientation reader against the X server the test runs under (Xvfb: one output, never rotated,
// none primary), without one, and through the source that display tests set.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "SkyPlateFrame/factory/DisplayOrientation.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"

namespace skyplate::frame {
namespace {

using skyplate::tests::OutputCapture;
using skyplate::tests::ScopedLogSettings;

TEST(DisplayOrientation, ReadsTheOutputOfTheXServerAndFallsBackTo0WithoutOne) {
    const char* display = std::getenv("DISPLAY");
    if (!display) GTEST_SKIP() << "needs an X display (label display: run under xvfb-run)";
    const std::string name = display;

    // Xvfb names no primary output, so this is the first connected one; it cannot be rotated.
    EXPECT_EQ(ReadPrimaryDisplayOrientation(), 0);

    ScopedLogSettings log(true, 0, ZelSource::LOG_TO_DEBUGGER);
    setenv("DISPLAY", ":97.0", 1);  // nothing listens there
    OutputCapture debugger(STDERR_FILENO);
    const int first = ReadPrimaryDisplayOrientation(), second = ReadPrimaryDisplayOrientation();
    const std::string lines = debugger.Finish();
    setenv("DISPLAY", name.c_str(), 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    const std::string why = "No X display at \":97.0\"";
    const size_t at = lines.find(why);
    EXPECT_NE(at, std::string::npos) << lines;
    EXPECT_EQ(lines.find(why, at + 1), std::string::npos) << "said once, not at every poll: " << lines;
}

TEST(DisplayOrientation, ASetSourceStandsForTheDisplayUntilCleared) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (label display: run under xvfb-run)";
    SetDisplayOrientationSource([] { return 3; });
    EXPECT_EQ(CurrentDisplayOrientation(), 3);
    SetDisplayOrientationSource(nullptr);
    EXPECT_EQ(CurrentDisplayOrientation(), 0);
}

}  // namespace
}  // namespace skyplate::frame
