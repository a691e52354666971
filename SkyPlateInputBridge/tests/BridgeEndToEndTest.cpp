// The input bridge in its place on an installed system: the real service with an emulated 65-inch frame
// whose emulator leaves the driver device out, and the bridge program recording its input events. Two
// fingers drawing arrive as two contacts in two slots of frame 1's touchscreen, each following its
// stroke from touch-down to lift-off.
#include <sys/stat.h>

#include <cmath>

#include "SkyPlateInputBridge/tests/BridgeTestSupport.h"
#include "tests/integration/ServiceFixture.h"
#include "tests/integration/TwoStrokes.h"

namespace skyplate::bridge {
namespace {

using namespace skyplate::integration;
using testing::ContactTrack;

const char* const kBridgeProgram = SKYPLATE_BRIDGE_PROGRAM;

constexpr double kUnits = 32767;
constexpr double kNear = 0.01 * kUnits;  // a 65-inch frame's LED pitch is about 0.0035 of its width

bool Near(const std::pair<int, int>& at, double x, double y) {
    return std::hypot(at.first - x * kUnits, at.second - y * kUnits) < kNear;
}

class BridgeEndToEnd : public ServiceWithFrames {
protected:
    void StartBridge() {
        const std::string socket = install_.DeviceFolder() + "/input-bridge";
        bridge_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{kBridgeProgram, "--dir", install_.DeviceFolder(), "--record", Events()},
            Environment{}, install_.File("bridge.out"), install_.File("bridge.err"));
        struct stat info {};
        ASSERT_TRUE(WaitUntil([&] { return stat(socket.c_str(), &info) == 0 || !bridge_->Running(); }, 10000) &&
                    bridge_->Running())
            << ReadFile(install_.File("bridge.err"));
    }
    std::string Events() const { return install_.File("events.txt"); }

    std::unique_ptr<ChildProcess> bridge_;
};

TEST_F(BridgeEndToEnd, TwoFingersDrawingArriveAsTwoSlotsOfFrameOnesTouchscreen) {
    emulator_ = std::make_unique<EmulatorProcess>(install_.DeviceFolder(), Strings{"preset=E65-7"}, install_.Path(),
                                                  /*driverDevice=*/false);
    ASSERT_TRUE(emulator_->Ready()) << emulator_->Log();
    ASSERT_NO_FATAL_FAILURE(StartBridge());
    ASSERT_NO_FATAL_FAILURE(StartService());
    ASSERT_TRUE(WaitForFrames({FrameIdentifier(0)})) << service_->DescribeEnd();
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(1));

    WriteFile(install_.File("strokes.scenario"), kTwoStrokesScenario);
    Emulate("scenario " + install_.File("strokes.scenario"));
    ASSERT_EQ(emulator_->Command("wait 30"), "ok");
    const std::string frame1 = "SkyPlate Touch Frame 1";
    std::vector<ContactTrack> tracks;
    ASSERT_TRUE(WaitUntil(
        [&] {
            tracks = bridge::testing::ReplayContacts(bridge::testing::RecordedLines(ReadFile(Events()), frame1));
            return tracks.size() >= 2 && tracks[0].lifted && tracks[1].lifted;
        },
        3000))
        << ReadFile(Events()) << ReadFile(install_.File("bridge.err"));

    ASSERT_EQ(tracks.size(), 2u) << "each finger is one contact from touch-down to lift-off";
    EXPECT_NE(tracks[0].slot, tracks[1].slot);
    EXPECT_NE(tracks[0].trackingId, tracks[1].trackingId);
    // Which track is which finger: the one that came down where the line starts draws the line.
    const Stroke& lineStroke = kTwoStrokes[0];
    const Stroke& diagonalStroke = kTwoStrokes[1];
    const bool firstIsLine = Near(tracks[0].positions.front(), lineStroke.x1, lineStroke.y1);
    const ContactTrack& line = tracks[firstIsLine ? 0 : 1];
    const ContactTrack& diagonal = tracks[firstIsLine ? 1 : 0];
    EXPECT_TRUE(Near(line.positions.front(), lineStroke.x1, lineStroke.y1));
    EXPECT_TRUE(Near(line.positions.back(), lineStroke.x2, lineStroke.y2));
    EXPECT_TRUE(Near(diagonal.positions.front(), diagonalStroke.x1, diagonalStroke.y1));
    EXPECT_TRUE(Near(diagonal.positions.back(), diagonalStroke.x2, diagonalStroke.y2));
    EXPECT_GT(line.positions.size(), 50u) << "a 1.5 s glide moves the contact in many frames of events";
    EXPECT_EQ(CountLinesWith(ReadFile(Events()), "SkyPlate Pointer:"), 0u) << "the frame is in touch mode";
    EXPECT_EQ(CountLinesWith(service_->Log(), "No driver connected"), 0u);

    // The bridge stops cleanly on SIGTERM.
    bridge_->Signal(SIGTERM);
    EXPECT_EQ(bridge_->Wait(5000), 0) << ReadFile(install_.File("bridge.err"));
}

}  // namespace
}  // namespace skyplate::bridge
