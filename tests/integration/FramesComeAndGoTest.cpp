// Frames of several models and of both touch paths (infrared through the core library, camera through
// the camera core) attached to one running service: each gets a slot of its own, their touches reach
// the XML stream side by side, and frames that are pulled out and plugged in again come back.
#include <algorithm>
#include <set>

#include "tests/integration/ServiceFixture.h"

namespace skyplate::integration {
namespace {

struct Placement {
    const char* frame;  // "--frame" settings
    double x, y;        // where this frame's finger goes
};

// Four payload formats of the core library and the camera frame.
const Placement kPlacements[] = {
    {"preset=E65-7", 0.20, 0.30}, {"preset=A21", 0.35, 0.40},   {"preset=D19", 0.50, 0.50},
    {"preset=W32", 0.65, 0.60},   {"preset=CAM55", 0.80, 0.70},
};
constexpr int kFrames = 5;
constexpr double kTolerance = 0.02;

// The slot (identifier / 48) of the touch near each placement; -1 where the frame has none.
std::vector<int> SlotsByPlacement(const TouchFrame& frame) {
    std::vector<int> slots;
    for (const Placement& placement : kPlacements) {
        int slot = -1;
        for (const TouchPoint& touch : frame.touches)
            if (Distance(touch, placement.x, placement.y) < kTolerance) slot = touch.id / kSlotSize;
        slots.push_back(slot);
    }
    return slots;
}

class FramesComeAndGo : public ServiceWithFrames {
protected:
    void PutFinger(int frame) {
        const Placement& at = kPlacements[frame];
        Emulate("@" + std::to_string(frame) + " put 1 " + std::to_string(at.x) + " " + std::to_string(at.y));
    }
};

TEST_F(FramesComeAndGo, EveryModelAndBothPathsTouchInSlotsOfTheirOwnAndComeBackAfterAReplug) {
    Strings frames;
    for (const Placement& placement : kPlacements) frames.push_back(placement.frame);
    ASSERT_NO_FATAL_FAILURE(StartAll(frames));
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(kFrames));
    for (int frame = 0; frame < kFrames; ++frame) PutFinger(frame);

    XmlStreamClient stream;
    ASSERT_TRUE(stream.Connected());
    std::vector<int> slots;
    const bool allTouch = stream.PollUntil(
        [&](const TouchFrame& frame) {
            slots = SlotsByPlacement(frame);
            return frame.touches.size() == kFrames && std::count(slots.begin(), slots.end(), -1) == 0;
        },
        10000);
    ASSERT_TRUE(allTouch) << "last frame had " << (stream.Frames().empty() ? 0 : stream.Frames().back().touches.size())
                          << " touches; " << service_->DescribeEnd();
    EXPECT_EQ(std::set<int>(slots.begin(), slots.end()).size(), size_t{kFrames}) << "one slot per frame";

    // Frames 1 (infrared) and 4 (camera) go; the others keep their slots and touches.
    for (int frame : {1, 4}) {
        Emulate("@" + std::to_string(frame) + " lift all");
        Emulate("@" + std::to_string(frame) + " unplug");
    }
    ASSERT_TRUE(WaitForFrames({FrameIdentifier(0), FrameIdentifier(2), FrameIdentifier(3)}));
    stream.ForgetFrames();
    const std::vector<int> before = slots;
    ASSERT_TRUE(stream.PollUntil(
        [&](const TouchFrame& frame) {
            slots = SlotsByPlacement(frame);
            return frame.alive.size() == 3 && slots == std::vector<int>{before[0], -1, before[2], before[3], -1};
        },
        5000));

    // They come back: listed again, and touching again once their scans have settled.
    for (int frame : {1, 4}) Emulate("@" + std::to_string(frame) + " replug");
    ASSERT_TRUE(WaitUntil([&] { return Sorted(rpc_->Frames()) == FrameIdentifiers(kFrames); }, 15000))
        << rpc_->Frames().size() << " frames; " << service_->DescribeEnd();
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(kFrames));
    for (int frame : {1, 4}) PutFinger(frame);
    stream.ForgetFrames();
    ASSERT_TRUE(stream.PollUntil(
        [&](const TouchFrame& frame) {
            slots = SlotsByPlacement(frame);
            return frame.touches.size() == kFrames && std::count(slots.begin(), slots.end(), -1) == 0;
        },
        10000))
        << service_->DescribeEnd();
    EXPECT_EQ(std::set<int>(slots.begin(), slots.end()).size(), size_t{kFrames});
    EXPECT_EQ(stream.BrokenPackets(), 0u);
}

}  // namespace
}  // namespace skyplate::integration
