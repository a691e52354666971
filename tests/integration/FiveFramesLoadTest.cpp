// Five frames at 200 scans per second for a minute, every one with a finger moving all the time: the
// service keeps every frame's touches flowing, and ends the minute with the memory, threads and files
// it had after warming up. (How much of a core it takes is measured by the latency benchmark.)
#include <iostream>

#include "tests/integration/LoadSupport.h"

namespace skyplate::integration {
namespace {

constexpr int kFrames = 5;
constexpr int kRunSeconds = 60;
constexpr double kLongestPauseMs = 2000;  // a frame whose touches pause this long has stopped

class FiveFrames : public ServiceWithFrames {};

TEST_F(FiveFrames, At200ScansPerSecondForAMinuteEveryFrameKeepsTouchingAndNothingGrows) {
    // Four payload formats and the camera path.
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7,rate=200", "preset=E65-5,rate=200", "preset=F55,rate=200",
                                      "preset=D24,rate=200", "preset=CAM55,rate=200"}));
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(kFrames, 400));
    for (int frame = 0; frame < kFrames; ++frame) {
        const std::string file = install_.File("frame" + std::to_string(frame) + ".scenario");
        WriteFile(file, BackAndForthScenario(1, 0.2 + 0.15 * frame, kRunSeconds + 10));
        Emulate("@" + std::to_string(frame) + " scenario " + file);
    }
    SlotWatch watch;
    std::this_thread::sleep_for(std::chrono::seconds(3));  // warm-up: every session has met its finger
    for (int slot = 0; slot < kFrames; ++slot) watch.Watch(slot);
    const ProcessUsage warm = ReadProcessUsage(service_->Pid());

    for (int second = 0; second < kRunSeconds; ++second) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_TRUE(service_->Program().Running()) << service_->DescribeEnd();
    }
    const ProcessUsage end = ReadProcessUsage(service_->Pid());
    for (int slot = 0; slot < kFrames; ++slot)
        EXPECT_LT(watch.LongestGapMs(slot), kLongestPauseMs) << "touches of slot " << slot << " stopped";
    EXPECT_EQ(watch.BrokenPackets(), 0u);
    ExpectUsageBackTo(warm, end, service_->Pid());
    std::cout << "service over " << kRunSeconds << " s: " << (end.cpuSeconds - warm.cpuSeconds) * 100 / kRunSeconds
              << " % of a core, resident " << warm.residentKb << " -> " << end.residentKb << " kB, peak "
              << end.peakResidentKb << " kB, " << end.threads << " threads\n";
}

}  // namespace
}  // namespace skyplate::integration
