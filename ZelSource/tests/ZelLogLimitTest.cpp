#include "ZelSource/ZelLogLimit.h"

#include <cerrno>
#include <cstdint>

#include <gtest/gtest.h>

#include "tests/support/OutputCapture.h"

namespace ZelSource {
namespace {

// Three lines a 1000 ms window, on a clock the test moves; the window also spans the tick count's wrap.
TEST(ZelLogLimit, AdmitsABurstPerWindowAndCountsTheRest) {
    uint32_t now = 0xFFFFFF00u;
    ZelLogLimit limit(3, 1000, [&now] { return now; });
    struct Step {
        uint32_t advanceMs;
        bool admitted;
        unsigned heldBack;  // checked only when admitted
    };
    const Step steps[] = {
        {0, true, 0},  {1, true, 0},    {1, true, 0},     // the burst
        {1, false, 0}, {500, false, 0}, {400, false, 0},  // the rest of the window, across the wrap
        {98, true, 3},                                    // a new window says how many were held back
        {0, true, 0},  {0, true, 0},    {0, false, 0},   {5000, true, 1},
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        now += step.advanceMs;
        unsigned heldBack = 99;
        ASSERT_EQ(limit.Admit(heldBack), step.admitted);
        if (step.admitted) {
            EXPECT_EQ(heldBack, step.heldBack);
        }
    }
}

TEST(ZelLogLimit, TwentyThousandLinesGiveABurstAndTheLineAfterCarriesTheCountAndTheCallersError) {
    skyplate::tests::LogCapture log;
    uint32_t now = 0;
    ZelLogLimit limit(5, 10000, [&now] { return now; });
    for (int i = 0; i < 20000; ++i) ZEL_EXCEPTION_LIMITED(limit, L"Invalid input packet %d", i);
    EXPECT_EQ(log.Count("Invalid input packet"), 5);

    now += 10000;
    errno = ENOENT;
    ZEL_EXCEPTION_ERR_LIMITED(limit, L"Invalid input packet %d", 20000);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(log.Contains("Invalid input packet 20000 (19995 like lines held back) with last error [0x00000002:"))
        << log.Text();
}

}  // namespace
}  // namespace ZelSource
