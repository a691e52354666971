// The configuration program's way to a frame: its RPC client reads and writes the frame's software
// mode block through the running service, then sends command 6, and the session re-reads the frame.
// What the switches say shows at the virtual driver device (contact reports with Win7Mode on, mouse
// reports with the mouse switch on) and at the touch outputs (nothing published with both TUIO
// switches off).
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "Protocol/ByteCodec.h"
#include "Protocol/PacketIdentifiers.h"
#include "Protocol/RpcMessage.h"
#include "Protocol/SoftwareModeBlock.h"
#include "tests/integration/ServiceFixture.h"

namespace skyplate::integration {
namespace {

using namespace skyplate::protocol;

class SettingsOverRpc : public ServiceWithFrames {
protected:
    // None while the session keeps the RPC channel away from the frame (while it reads the frame).
    std::optional<SoftwareModeBlock> ReadSwitches() {
        std::optional<std::vector<uint8_t>> answer =
            rpc_->Request(frame_, PACKET_IDEN_GET_SOFTWARE_MODE_INFO, {}, SoftwareModeBlock::kSize);
        if (!answer) return std::nullopt;
        return DecodeBlock<SoftwareModeBlock>(answer->data(), answer->size());
    }

    // Writes the block, then command 6; waits until the session has read the block again.
    void WriteSwitchesAndReload(const SoftwareModeBlock& block) {
        const auto bytes = EncodeBlock(block);
        std::optional<std::vector<uint8_t>> answer =
            rpc_->Request(frame_, PACKET_IDEN_SET_SOFTWARE_MODE_INFO, {bytes.begin(), bytes.end()}, 1);
        ASSERT_TRUE(answer && answer->size() == 1) << "the write got no answer";
        const long readsBefore = emulator_->RequestCount(0, PACKET_IDEN_GET_SOFTWARE_MODE_INFO);
        ASSERT_TRUE(rpc_->Request(frame_, protocol::RPC_COMMAND_SET_CONFIG_EVENT, {}, 0).has_value());
        ASSERT_TRUE(WaitUntil(
            [&] { return emulator_->RequestCount(0, PACKET_IDEN_GET_SOFTWARE_MODE_INFO) > readsBefore; }, 5000))
            << "command 6 did not make the session read the frame again; " << service_->DescribeEnd();
        // Armed again once the RPC channel reaches the frame.
        ASSERT_TRUE(WaitUntil([&] { return ReadSwitches().has_value(); }, 5000));
    }

    // A tap at (0.4, 0.6); the driver device's lines that it caused.
    std::vector<std::string> TapAndDriverLines() {
        const size_t before = Lines(emulator_->DriverLog()).size();
        EXPECT_EQ(emulator_->Command("gesture hold 0.4 0.6 20"), "ok");
        EXPECT_EQ(emulator_->Command("wait"), "ok");
        usleep(300 * 1000);  // the release follows the lift-off
        const std::vector<std::string> lines = Lines(emulator_->DriverLog());
        return {lines.begin() + static_cast<long>(std::min(before, lines.size())), lines.end()};
    }

    const std::string frame_ = FrameIdentifier(0);
};

size_t Starting(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t count = 0;
    for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0;
    return count;
}

TEST_F(SettingsOverRpc, SwitchesWrittenOverRpcTakeEffectAfterCommand6) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(1));

    // The emulated frame's switches as it powers up: both TUIO outputs and Win7Mode on, mouse off.
    std::optional<SoftwareModeBlock> read = ReadSwitches();
    ASSERT_TRUE(read.has_value()) << "no answer over RPC";
    SoftwareModeBlock block = *read;
    EXPECT_EQ(block.tuioTcpMode, 1);
    EXPECT_EQ(block.tuioUdpMode, 1);
    EXPECT_EQ(block.mouseEnabled, 0);
    EXPECT_EQ(block.win7Mode, 1);
    std::vector<std::string> lines = TapAndDriverLines();
    EXPECT_GT(Starting(lines, "contacts count=1 down:"), 0u) << emulator_->DriverLog();
    EXPECT_GT(Starting(lines, "contacts count=1 up:"), 0u) << "the lift-off is reported";
    EXPECT_EQ(Starting(lines, "mouse "), 0u);

    // Mouse on, Win7Mode off: a tap is a left press and release near (0.4, 0.6) of 32767.
    block.mouseEnabled = 1;
    block.win7Mode = 0;
    ASSERT_NO_FATAL_FAILURE(WriteSwitchesAndReload(block));
    lines = TapAndDriverLines();
    EXPECT_EQ(Starting(lines, "contacts "), 0u);
    ASSERT_GT(Starting(lines, "mouse buttons=left "), 0u) << emulator_->DriverLog();
    EXPECT_GT(Starting(lines, "mouse buttons=none "), 0u);
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(lines.front().c_str(), "mouse buttons=left x=%d y=%d", &x, &y), 2) << lines.front();
    EXPECT_NEAR(x, 0.4 * 32767, 330);
    EXPECT_NEAR(y, 0.6 * 32767, 330);

    // Both TUIO switches off: the frame's touches are no longer published; the mouse still works.
    block.tuioTcpMode = 0;
    block.tuioUdpMode = 0;
    ASSERT_NO_FATAL_FAILURE(WriteSwitchesAndReload(block));
    XmlStreamClient stream;
    lines = TapAndDriverLines();
    EXPECT_GT(Starting(lines, "mouse buttons=left "), 0u);
    stream.Poll(100);
    EXPECT_GT(stream.Packets(), 10u);
    EXPECT_FALSE(stream.PollUntil([](const TouchFrame& f) { return !f.touches.empty(); }, 0))
        << "a touch was published with both TUIO switches off";

    // The frame kept what was written.
    const std::optional<SoftwareModeBlock> kept = ReadSwitches();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->mouseEnabled, 1);
    EXPECT_EQ(kept->win7Mode, 0);
    EXPECT_EQ(kept->tuioTcpMode, 0);
    EXPECT_EQ(kept->tuioUdpMode, 0);
}

// The armed session feeds the frame's watchdog every 500 ms (a request that waits for no answer) while the
// configuration program sends requests back to back: no answer may be thrown away by the feed, or the
// request waits its 2000 ms and goes to the frame a second time.
TEST_F(SettingsOverRpc, EachRequestReachesTheFrameOnceWhileTheSessionFeedsTheWatchdog) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(1));
    ASSERT_TRUE(WaitUntil([&] { return ReadSwitches().has_value(); }, 5000)) << "armed";
    constexpr long kRequests = 300;
    const long before = emulator_->RequestCount(0, PACKET_IDEN_GET_CONFIG);
    for (long i = 0; i < kRequests; ++i)
        ASSERT_TRUE(rpc_->Request(frame_, PACKET_IDEN_GET_CONFIG, {}, 38).has_value()) << "request " << i;
    EXPECT_EQ(emulator_->RequestCount(0, PACKET_IDEN_GET_CONFIG) - before, kRequests)
        << "requests sent to the frame again after their answer was thrown away";
}

}  // namespace
}  // namespace skyplate::integration
