// Factory reset against a scripted frame: the reads, the factory values, the five writes in order, and
// where a failure stops the sequence.
#include <gtest/gtest.h>

#include <unistd.h>

#include "Protocol/RpcMessage.h"
#include "SkyPlateFrame/factory/FactoryReset.h"
#include "SkyPlateFrame/requests/tests/ScriptedFrame.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"

namespace skyplate::frame {
namespace {

using namespace skyplate::protocol;
using testing::ScriptedFrame;
using Commands = std::vector<uint32_t>;

// The reset into blocks of its own, as the main window's would be.
bool Reset(ScriptedFrame& frame) {
    // The blocks start default-constructed on every call, so nothing from an earlier reset in the
    // same test carries into the next one. The frame's state is checked afterwards through what
    // the scripted frame recorded.
    SoftwareModeBlock softwareMode;
    EffectsBlock effects;
    CalibrationBlock calibration;
    return RunFactoryReset(frame.Sender(), {softwareMode, effects, calibration});
}
// This configuration event closes the full sequence. The failure cases below expect it to go out
// only once the calibration item's write has gone through.
constexpr uint32_t kCommand6 = protocol::RPC_COMMAND_SET_CONFIG_EVENT;

// A frame that a user has changed everywhere: other ports and address, TUIO off, odd timing, calibrated.
ScriptedFrame UsedFrame() {
    // Most values here differ from the factory values asserted below, so a field the reset skipped
    // would fail a check. unused5 is expected back unchanged, and mouseEnabled is left to the
    // touch-mode test.
    ScriptedFrame frame;
    frame.softwareMode.ipType = 2;
    frame.softwareMode.ipAddress = {10, 1, 2, 3};
    frame.softwareMode.unused5 = {7, 9};
    frame.softwareMode.udpPort = 4444;
    frame.softwareMode.tcpPort = 4000;
    frame.softwareMode.mouseEnabled = 1;
    frame.effects = {12, 1.0f, 8.0f, 40.0f, 0, 3000, 0.5f, 700, 6};
    frame.calibration.enable = 1;
    frame.calibration.corners[CalibrationBlock::LOWER_RIGHT] = {30000, 31000, 32000, 32767};
    PointCalibrationItem calibrated;
    // A full-scale point in the stored point calibration gives the reset a non-default item to
    // replace. After the reset, IsCalibrated() must report false.
    calibrated.points[4] = {32767, 32767};
    frame.SetItem(NVM_INDEX_CALIBRATION, calibrated);
    PenConfigItem pen;
    pen.penEnable = 1;
    frame.SetItem(NVM_INDEX_PEN_CFG, pen);
    return frame;
}

// Nine commands: three reads, the pen item write, three block writes, the calibration item write
// and command 6. The failure test compares against prefixes of this list.
const Commands kFullSequence{PACKET_IDEN_GET_SOFTWARE_MODE_INFO,
                             PACKET_IDEN_GET_EFFECTS,
                             PACKET_IDEN_GET_CALIBRATION,
                             PACKET_IDEN_WRITE_NVM,
                             PACKET_IDEN_SET_SOFTWARE_MODE_INFO,
                             PACKET_IDEN_SET_EFFECTS,
                             PACKET_IDEN_SET_CALIBRATION,
                             PACKET_IDEN_WRITE_NVM,
                             kCommand6};

TEST(FactoryReset, WritesTheFactoryValuesInOrderThenCommand6) {
    ScriptedFrame frame = UsedFrame();
    // This copy is taken before the reset because the expected calibration block is the block as
    // read, with only enable cleared.
    const CalibrationBlock corners = frame.calibration;
    ASSERT_TRUE(Reset(frame));
    EXPECT_EQ(frame.Commands(), kFullSequence);
    // Both NVM writes share one identifier, so they are told apart by item and by order: pen
    // configuration first, point calibration second.
    const auto nvmWrites = frame.Sent(PACKET_IDEN_WRITE_NVM);
    EXPECT_EQ(nvmWrites[0].Item(), uint32_t{NVM_INDEX_PEN_CFG});
    EXPECT_EQ(nvmWrites[1].Item(), uint32_t{NVM_INDEX_CALIBRATION});

    const SoftwareModeBlock& sw = frame.softwareMode;
    EXPECT_EQ(sw.ipType, 1);
    EXPECT_EQ(sw.ipAddress, (std::array<uint8_t, 4>{127, 0, 0, 0}));
    EXPECT_EQ(sw.unused5, (std::array<uint8_t, 2>{7, 9})) << "bytes the host does not use go back as read";
    EXPECT_EQ(sw.udpPort, 3333);
    EXPECT_EQ(sw.tcpPort, 3000);
    EXPECT_EQ(sw.tuioTcpMode, 1);
    EXPECT_EQ(sw.tuioUdpMode, 1);

    const EffectsBlock& fx = frame.effects;
    EXPECT_EQ(fx.maxBlobs, 0);
    EXPECT_EQ(fx.minBlobSize, 0.0f);
    EXPECT_EQ(fx.maxBlobSize, 0.0f);
    EXPECT_EQ(fx.maxBlobDistance, 0.05f);
    EXPECT_EQ(fx.rightClick, 1);
    EXPECT_EQ(fx.rightClickDelay, 2000);
    EXPECT_EQ(fx.rightClickRange, 0.3f);
    EXPECT_EQ(fx.doubleClickDelay, 500);
    EXPECT_EQ(fx.smooth, 1);

    CalibrationBlock expected = corners;
    expected.enable = 0;
    // Comparing the encoded bytes covers every field of the block, not only the ones named here.
    EXPECT_EQ(EncodeBlock(frame.calibration), EncodeBlock(expected)) << "the corners stay as read";
    EXPECT_FALSE(frame.items[NVM_INDEX_CALIBRATION].DataAs<PointCalibrationItem>()->IsCalibrated());
    EXPECT_EQ(frame.items[NVM_INDEX_PEN_CFG].DataAs<PenConfigItem>()->penEnable, 0u);
}

TEST(FactoryReset, TouchModesAreKeptUnlessBothAreOff) {
    struct Case {
        int32_t mouse, win7;
        int32_t mouseAfter, win7After;
    };
    // Each case is {mouse, win7, expected mouse, expected win7}. Only {0, 0} changes: Windows
    // touch is turned on while mouse mode stays off.
    for (Case c : {Case{1, 0, 1, 0}, Case{0, 1, 0, 1}, Case{1, 1, 1, 1}, Case{0, 0, 0, 1}}) {
        ScriptedFrame frame = UsedFrame();
        frame.softwareMode.mouseEnabled = c.mouse;
        frame.softwareMode.win7Mode = c.win7;
        ASSERT_TRUE(Reset(frame));
        EXPECT_EQ(frame.softwareMode.mouseEnabled, c.mouseAfter) << c.mouse << c.win7;
        EXPECT_EQ(frame.softwareMode.win7Mode, c.win7After) << c.mouse << c.win7;
    }
}

TEST(FactoryReset, FailuresStopTheSequence) {
    using skyplate::tests::OutputCapture;
    using skyplate::tests::ScopedLogSettings;
    struct Case {
        uint32_t failingCommand;
        uint32_t failingItem;
        size_t sentCount;  // how far into the full sequence it gets
        bool succeeds;
    };
    // sentCount includes the failing command itself. A failing SET_SOFTWARE_MODE_INFO is fifth in
    // the list, so five go out and nothing after. The pen item write is fourth, yet when it fails
    // all nine are sent and the reset succeeds.
    const Case cases[] = {
        {PACKET_IDEN_GET_SOFTWARE_MODE_INFO, 0, 1, false},
        {PACKET_IDEN_GET_EFFECTS, 0, 2, false},
        {PACKET_IDEN_GET_CALIBRATION, 0, 3, false},
        {PACKET_IDEN_SET_SOFTWARE_MODE_INFO, 0, 5, false},
        {PACKET_IDEN_SET_EFFECTS, 0, 6, false},
        {PACKET_IDEN_SET_CALIBRATION, 0, 7, false},
        {0, NVM_INDEX_CALIBRATION, 8, false},
        {0, NVM_INDEX_PEN_CFG, 9, true},  // the pen write is not judged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "command " << c.failingCommand << " item " << c.failingItem);
        ScriptedFrame frame = UsedFrame();
        // Zero means no failure of that kind. The NVM cases fail by item because both writes use
        // the same command identifier.
        if (c.failingCommand) frame.failing.insert(c.failingCommand);
        if (c.failingItem) frame.failingItems.insert(c.failingItem);
        // Logs go to the debugger output, which is captured here from standard error so each case
        // can look for the failure line.
        ScopedLogSettings log(true, 0, ZelSource::LOG_TO_DEBUGGER);
        OutputCapture debugger(STDERR_FILENO);
        EXPECT_EQ(Reset(frame), c.succeeds);
        const std::string lines = debugger.Finish();
        EXPECT_EQ(frame.Commands(), Commands(kFullSequence.begin(), kFullSequence.begin() + c.sentCount));
        // The failure line is expected exactly when the reset returns false, so a failing pen
        // write must leave no such line.
        EXPECT_EQ(lines.find("Exception - Get response failed!  with last error") != std::string::npos, !c.succeeds)
            << lines;
    }
}

}  // namespace
}  // namespace skyplate::frame
