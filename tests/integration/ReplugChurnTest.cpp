// One frame pulled out and plugged in again a hundred times, at random moments of its session (found,
// being configured, armed, or not yet seen at all), while another frame keeps touching. The other
// frame's touches never stop, the churned frame works afterwards, and the service holds no thread or
// file of the sessions that went.
#include <random>

#include "tests/integration/LoadSupport.h"

namespace skyplate::integration {
namespace {

constexpr int kReplugs = 100;
constexpr double kLongestPauseMs = 2000;

class ReplugChurn : public ServiceWithFrames {};

TEST_F(ReplugChurn, AHundredReplugsLeaveTheOtherFrameTouchingAndNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7", "preset=D19"}));
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(2));
    WriteFile(install_.File("steady.scenario"), BackAndForthScenario(1, 0.5, 60));
    Emulate("@0 scenario " + install_.File("steady.scenario"));
    SlotWatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    watch.Watch(0);  // frame 0 was found first: slot 0
    const ProcessUsage before = ReadProcessUsage(service_->Pid());

    std::mt19937 random(13);  // the same moments on every run
    auto pauseMs = [&](int most) {
        return std::chrono::milliseconds(std::uniform_int_distribution<>(0, most)(random));
    };
    for (int replug = 0; replug < kReplugs; ++replug) {
        Emulate("@1 unplug");
        std::this_thread::sleep_for(pauseMs(120));
        Emulate("@1 replug");
        // Mostly quicker than the service's 500 ms device poll; every fifth time long enough for the
        // session to get going.
        std::this_thread::sleep_for(pauseMs(replug % 5 == 0 ? 900 : 200));
    }
    ASSERT_TRUE(service_->Program().Running()) << service_->DescribeEnd();
    EXPECT_LT(watch.LongestGapMs(0), kLongestPauseMs) << "frame 0's touches stopped during the replugs";

    // Frame 1 works: listed again, and its finger shows up once its scans have settled.
    ASSERT_TRUE(WaitUntil([&] { return Sorted(rpc_->Frames()) == FrameIdentifiers(2); }, 15000))
        << service_->DescribeEnd();
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(2));
    ExpectUsageBackTo(before, ReadProcessUsage(service_->Pid()), service_->Pid());
    EXPECT_EQ(watch.BrokenPackets(), 0u);
    Emulate("stop");
    Emulate("@1 put 1 0.7 0.3");
    XmlStreamClient stream;
    EXPECT_TRUE(stream.PollUntil(
        [](const TouchFrame& f) { return f.touches.size() == 1 && Distance(f.touches[0], 0.7, 0.3) < 0.02; }, 5000))
        << service_->DescribeEnd();
}

}  // namespace
}  // namespace skyplate::integration
