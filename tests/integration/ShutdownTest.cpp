// SIGTERM from the service manager ends the service in order: stop-pending twice, stopped, exit 0;
// every armed infrared frame is reset on the way out (so it restarts in its power-up mode rather than
// scanning for a host that is gone), and the touch stream's clients see their connection closed.
#include "Protocol/PacketIdentifiers.h"
#include "tests/integration/ServiceFixture.h"

namespace skyplate::integration {
namespace {

using protocol::PACKET_IDEN_RESET;

class Shutdown : public ServiceWithFrames {};

TEST_F(Shutdown, SigtermStopsTheServiceAndResetsEveryFrame) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7", "preset=D19,name=frame1"}));
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(2));
    Emulate("put 1 0.5 0.5");
    XmlStreamClient stream;
    ASSERT_TRUE(stream.PollUntil([](const TouchFrame& f) { return f.touches.size() == 1; }, 5000));
    ASSERT_EQ(emulator_->StatusField(0, "mode"), "3") << "armed: in software mode";
    EXPECT_EQ(emulator_->RequestCount(0, PACKET_IDEN_RESET), 0);

    ASSERT_NO_FATAL_FAILURE(StopService());
    EXPECT_EQ(CountLinesWith(service_->Log(), "Reset device! "), 2u) << service_->Log();
    for (int frame : {0, 1}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(emulator_->RequestCount(frame, PACKET_IDEN_RESET), 1);
        // Back after its reboot delay, in its power-up mode (1), with nobody connected.
        EXPECT_TRUE(WaitUntil([&] { return emulator_->StatusField(frame, "restarts") == "1"; }, 5000));
        EXPECT_TRUE(WaitUntil([&] { return emulator_->StatusField(frame, "plugged") == "1"; }, 5000));
        EXPECT_EQ(emulator_->StatusField(frame, "mode"), "1");
        EXPECT_EQ(emulator_->StatusField(frame, "connections"), "0");
    }
    EXPECT_FALSE(stream.Poll(2000)) << "the touch stream's connection stays open after the stop";
}

}  // namespace
}  // namespace skyplate::integration
