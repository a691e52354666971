// Blocks lost, sent twice, swapped and spoiled on the wire of one frame, in its scans and in its answers
// (answers are spoiled while the session reads the frame again after command 6). The service drops
// what does not reassemble, ends and restarts a session whose answers fail, and never stalls the other
// frame; once the faults are over, the faulty frame's touches come back where its finger is.
#include <cmath>

#include "Protocol/RpcMessage.h"
#include "tests/integration/LoadSupport.h"

namespace skyplate::integration {
namespace {

constexpr double kLongestPauseMs = 2000;
constexpr double kFingerY = 0.4;  // frame 0's finger glides along this line

struct FaultCase {
    const char* fault;  // the emulator's "fault KIND N TRAFFIC"
    bool reread;        // spoil answers: make the session read the frame again while they are armed
};

// Answers are single blocks, so reordering (which swaps the last two blocks of a packet) meets scans only.
const FaultCase kCases[] = {
    {"drop 40 scans", false}, {"repeat 40 scans", false}, {"reorder 40 scans", false},  {"checksum 40 scans", false},
    {"drop 2 answers", true}, {"repeat 4 answers", true}, {"checksum 4 answers", true},
};

class BlockFaults : public ServiceWithFrames {};

TEST_F(BlockFaults, SpoiledBlocksInScansAndAnswersNeitherStallTheOtherFrameNorLastBeyondTheFaults) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7", "preset=D19"}));
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(2));
    for (int frame : {0, 1}) {
        const std::string file = install_.File("frame" + std::to_string(frame) + ".scenario");
        WriteFile(file, BackAndForthScenario(1, frame == 0 ? kFingerY : 0.7, 120));
        Emulate("@" + std::to_string(frame) + " scenario " + file);
    }
    SlotWatch watch;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    watch.Watch(1);  // frame 1, the clean one, was found second: slot 1
    XmlStreamClient stream;

    for (const FaultCase& fault : kCases) {
        SCOPED_TRACE(fault.fault);
        Emulate(std::string("@0 fault ") + fault.fault);
        // How many answers one reread asks for varies with where a spoiled answer lands (a session that
        // fails mid-read starts again), so the frame is read again every 2 s until the faults are used up.
        const auto usedUp = [&] { return emulator_->StatusField(0, "faults") == "none"; };
        for (int reread = 0; fault.reread && reread < 10 && !usedUp(); ++reread) {
            ASSERT_TRUE(rpc_->Request(FrameIdentifier(0), protocol::RPC_COMMAND_SET_CONFIG_EVENT, {}, 0));
            WaitUntil(usedUp, 2000);
        }
        ASSERT_TRUE(WaitUntil(usedUp, 20000))
            << "the fault was never used up: " << emulator_->StatusField(0, "faults") << "\n"
            << emulator_->Command("@0 status") << "\n"
            << emulator_->Command("@0 sent") << "\n"
            << service_->DescribeEnd();

        // Frame 0 recovers: touches of slot 0 on its finger's line again.
        stream.ForgetFrames();
        EXPECT_TRUE(stream.PollUntil(
            [](const TouchFrame& f) {
                for (const TouchPoint& touch : f.touches)
                    if (touch.id < kSlotSize && std::abs(touch.y - kFingerY) < 0.02) return true;
                return false;
            },
            15000))
            << service_->DescribeEnd();
        ASSERT_TRUE(service_->Program().Running()) << service_->DescribeEnd();
    }
    EXPECT_LT(watch.LongestGapMs(1), kLongestPauseMs) << "the clean frame's touches stopped";
    EXPECT_EQ(Sorted(rpc_->Frames()), FrameIdentifiers(2));
}

}  // namespace
}  // namespace skyplate::integration
