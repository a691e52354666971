// The emulated frame and driver device through the host's real device link: enumeration, a
// ZelHIDServer's requests and touch queue, and ZelHID writes to the driver device.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/device/ZelHID.h"
#include "SkyPlateService/device/ZelHIDServer.h"
#include "ZelSource/platform/hid.h"
#include "tools/emulator/CameraPacket.h"
#include "tools/emulator/DriverDevice.h"
#include "tools/emulator/FrameDevice.h"
#include "tools/emulator/tests/DeviceTestSupport.h"
#include "tools/emulator/tests/HostScreen.h"

namespace skyplate::emulator {
namespace {

using namespace protocol;
using namespace testing;
using ZelSource::ZelHIDServer;

// Shared by the three waits for IsPulledOut, after an unplug, a reset and an unfed watchdog, so
// each one outlasts the host's own read failures.
constexpr unsigned kPulledOutWithinMs = 8000;  // the host gives up after six failed reads

// Members are destroyed in reverse order, so server_ closes the host's link before frame_ stops
// the device, and the frame goes before folder_ removes its files.
class FrameLink : public ::testing::Test {
protected:
    // Starts one frame with the options and opens a packet server on the path the host finds.
    void StartFrame(const std::string& options = "") {
        FrameSettings settings;
        std::string error;
        // The fixed settings always come first, and the comma is added only for non-empty options:
        // StartFrame() parses "reboot=300,idle=200" and StartFrame("preset=CAM55") parses
        // "reboot=300,idle=200,preset=CAM55".
        ASSERT_TRUE(ParseFrameSpec("reboot=300,idle=200" + std::string(options.empty() ? "" : ",") + options, 0,
                                   settings, error))
            << error;
        // The frame's socket and state are placed in this test's own folder, so no two tests ever
        // share a device path.
        frame_ = std::make_unique<FrameDevice>(settings, folder_.Path());
        ASSERT_TRUE(frame_->Start(error)) << error;
        OpenServer();
    }
    void OpenServer() {
        std::vector<std::string> paths = FindPaths(ZelSource::kHidProductFrame);
        // Enumeration must find exactly this frame's socket, so a leftover file or a second frame
        // fails here; this is also used after Replug and after a reset.
        ASSERT_EQ(paths, std::vector<std::string>{frame_->SocketPath()});
        // Replacing server_ destroys the previous server, which was left pulled out.
        server_ = std::make_unique<ZelHIDServer>();
        ASSERT_TRUE(server_->Open(paths[0]));
    }
    // Touch packets the server queued, waiting at most timeoutMs for at least count of them.
    std::vector<std::vector<uint8_t>> TouchPackets(size_t count, unsigned timeoutMs = 5000) {
        std::vector<std::vector<uint8_t>> packets;
        // The result of WaitUntil is ignored, so on timeout this returns whatever arrived,
        // possibly fewer than count; TouchPackets(1000, 100) therefore just drains the queue for
        // 100 ms.
        WaitUntil(
            [&] {
                while (auto packet = server_->PopPacket(true)) packets.push_back(packet->data);
                // The inner loop empties the whole queue on each pass, so more than count packets
                // can come back.
                return packets.size() >= count;
            },
            timeoutMs);
        return packets;
    }

    DeviceFolder folder_;
    std::unique_ptr<FrameDevice> frame_;
    std::unique_ptr<ZelHIDServer> server_;
};

TEST_F(FrameLink, HostReadsEveryBlockSwitchesTheModeAndReadsAndWritesNvmItems) {
    // The state file keeps what the host writes, and the restart at the end of this test reads it
    // again.
    StartFrame("preset=A21,firmware=27,minhost=21,contacts=6,nvm21=absent,nvm23=badtag,state=" + folder_ / "a.state");
    auto config = AskBlock<ConfigBlock>(*server_, PACKET_IDEN_GET_CONFIG);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->firmwareVersion, 27);
    EXPECT_EQ(config->IdentifierText(), "5A4B100100000001");
    EXPECT_EQ(config->lcdSize, 22);
    EXPECT_EQ(config->lineX, 5);
    auto info = AskBlock<InfoBlock>(*server_, PACKET_IDEN_GET_INFO);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->contacts, 6);
    EXPECT_EQ(info->mode, 1);
    EXPECT_EQ(info->SerialNumberText(), "2024-0601-0000-0001");
    auto support = AskBlock<SupportBlock>(*server_, PACKET_IDEN_GET_MIN_SUPPORT);
    ASSERT_TRUE(support);
    EXPECT_EQ(support->minimumHostVersion, 21);
    EXPECT_EQ(support->Technology(), SensingTechnology::Infrared);
    EXPECT_TRUE(AskBlock<CalibrationBlock>(*server_, PACKET_IDEN_GET_CALIBRATION));
    EXPECT_TRUE(AskBlock<SoftwareModeBlock>(*server_, PACKET_IDEN_GET_SOFTWARE_MODE_INFO));
    EXPECT_TRUE(AskBlock<EffectsBlock>(*server_, PACKET_IDEN_GET_EFFECTS));

    // The switch is answered with the single byte 3, and GET_INFO then reports the new mode.
    EXPECT_EQ(Ask(*server_, PACKET_IDEN_SWITCH_MODE, 1, {kFrameModeSoftware}), std::vector<uint8_t>{3});
    EXPECT_EQ(AskBlock<InfoBlock>(*server_, PACKET_IDEN_GET_INFO)->mode, kFrameModeSoftware);

    // Builds a read request for one item index and parses the frame's reply as an NvmItemRecord.
    auto item = [&](uint32_t index) {
        return AskBlock<NvmItemRecord>(*server_, PACKET_IDEN_READ_NVM, Bytes(NvmItemRecord::ForRead(index)));
    };
    EXPECT_EQ(OrientationQuarterTurns(item(NVM_INDEX_ORIENTATION)), 0);
    EXPECT_FALSE(item(NVM_INDEX_FRAME_BOX_MODLE)->HasValidTag());
    EXPECT_FALSE(item(NVM_INDEX_CALIBRATION)->HasValidTag());
    EXPECT_TRUE(item(NVM_INDEX_PEN_CFG)->HasValidTag());
    OrientationItem turned;
    // The item carries its own size, set to the expected one, and orientation 1; the write is
    // answered with the byte 1 and is then read back as one quarter turn.
    turned.size = OrientationItem::kExpectedSize;
    turned.orientation = 1;
    EXPECT_EQ(Ask(*server_, PACKET_IDEN_WRITE_NVM, 1, Bytes(NvmItemRecord::ForWrite(NVM_INDEX_ORIENTATION, turned))),
              std::vector<uint8_t>{1});
    EXPECT_EQ(OrientationQuarterTurns(item(NVM_INDEX_ORIENTATION)), 1);

    // The whole block is read, changed in one field and written back, so every other effect keeps
    // its current value.
    EffectsBlock effects = *AskBlock<EffectsBlock>(*server_, PACKET_IDEN_GET_EFFECTS);
    effects.smooth = 9;
    EXPECT_TRUE(Ask(*server_, PACKET_IDEN_SET_EFFECTS, 1, Bytes(effects)));
    EXPECT_EQ(AskBlock<EffectsBlock>(*server_, PACKET_IDEN_GET_EFFECTS)->smooth, 9);

    // What the host wrote outlives the emulator.
    server_.reset();
    frame_.reset();
    // Only the preset and the state path are given again, so the orientation and smooth values can
    // come only from the state file.
    StartFrame("preset=A21,state=" + folder_ / "a.state");
    EXPECT_EQ(OrientationQuarterTurns(item(NVM_INDEX_ORIENTATION)), 1);
    EXPECT_EQ(AskBlock<EffectsBlock>(*server_, PACKET_IDEN_GET_EFFECTS)->smooth, 9);
}

TEST_F(FrameLink, TouchStreamDecodesToTheScriptedFingers) {
    StartFrame("preset=E65-7,rate=200");
    auto config = AskBlock<ConfigBlock>(*server_, PACKET_IDEN_GET_CONFIG);
    auto effects = AskBlock<EffectsBlock>(*server_, PACKET_IDEN_GET_EFFECTS);
    auto box = AskBlock<NvmItemRecord>(*server_, PACKET_IDEN_READ_NVM,
                                       Bytes(NvmItemRecord::ForRead(NVM_INDEX_FRAME_BOX_MODLE)));
    ASSERT_TRUE(config && effects && box && box->DataAs<FrameBoxItem>());
    // The host screen is set up from the same three blocks that the service reads from the frame.
    HostScreen host(*config, *effects, *box->DataAs<FrameBoxItem>());

    // With the mode it starts in, the frame sends nothing for 300 ms.
    EXPECT_TRUE(TouchPackets(1, 300).empty()) << "no raw scans in hardware mode";
    ASSERT_TRUE(Ask(*server_, PACKET_IDEN_SWITCH_MODE, 1, {kFrameModeSoftware}));
    frame_->EditFingers([](FingerSet& fingers, long) { fingers.Put(7, 0.25, 0.40, 12); });
    server_->fastReply = 0;

    auto decodeAll = [&](size_t count) {
        std::vector<HostTouch> touches;
        // Every packet goes through the host screen in order, but only the touches of the last one
        // are kept: the result is where the fingers stand after count packets.
        for (const auto& packet : TouchPackets(count)) touches = host.Scan(packet);
        return touches;
    };
    std::vector<HostTouch> touches = decodeAll(10);
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_NEAR(touches[0].x, 0.25, 0.02);
    EXPECT_NEAR(touches[0].y, 0.40, 0.02);

    // A scripted drag: the touch follows it.
    frame_->EditFingers([](FingerSet& fingers, long scan) {
        // LiftAll removes finger 7 first, so only the scripted finger 1 can be decoded.
        fingers.LiftAll();
        fingers.Play({{0, TimedAction::Op::Down, 1, 0.6, 0.5, 12, 0},
                      {2, TimedAction::Op::Glide, 1, 0.8, 0.7, 0, 20},
                      {40, TimedAction::Op::Up, 1, 0, 0, 0, 0}},
                     scan);
    });
    // After 30 packets the finger is expected at the glide's end point, 0.8 by 0.7.
    touches = decodeAll(30);
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_NEAR(touches[0].x, 0.8, 0.02);
    EXPECT_NEAR(touches[0].y, 0.7, 0.02);
    // Twenty more packets carry the stream past the script's Up step.
    EXPECT_TRUE(decodeAll(20).empty()) << "lifted at the end of the script";

    // Sleep stops the stream, wake starts it again.
    ASSERT_TRUE(Ask(*server_, PACKET_IDEN_SLEEP, 1));
    // This can never reach 1000 packets; it only empties the queue for 100 ms.
    TouchPackets(1000, 100);  // what was on its way before the sleep
    EXPECT_TRUE(TouchPackets(1, 300).empty());
    ASSERT_TRUE(Ask(*server_, PACKET_IDEN_WAKE, 1));
    // Waits for up to 5000 ms, the default, for the stream to come back.
    EXPECT_FALSE(TouchPackets(1).empty());
}

TEST_F(FrameLink, CameraFrameSendsCameraTouchPackets) {
    StartFrame("preset=CAM55");
    EXPECT_EQ(AskBlock<SupportBlock>(*server_, PACKET_IDEN_GET_MIN_SUPPORT)->Technology(), SensingTechnology::Camera);
    ASSERT_TRUE(Ask(*server_, PACKET_IDEN_SWITCH_MODE, 1, {kFrameModeSoftware}));
    frame_->EditFingers([](FingerSet& fingers, long) { fingers.Put(1, 0.5, 0.25, 10); });
    server_->fastReply = 0;
    auto packets = TouchPackets(3);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().size(), kCameraPacketLength);
    auto touches = DecodeCameraPacket(packets.back().data(), kCameraDataLength);
    ASSERT_TRUE(touches);
    ASSERT_EQ(touches->size(), 1u);
    // The fractions come back scaled by 32768: 0.5 gives 16384 and 0.25 gives 8192.
    EXPECT_EQ((*touches)[0].x, 16384);
    EXPECT_EQ((*touches)[0].y, 8192);
}

TEST_F(FrameLink, UnplugAndResetAreSeenAsPulledOutAndTheFrameComesBack) {
    StartFrame();
    ASSERT_TRUE(Ask(*server_, PACKET_IDEN_SWITCH_MODE, 1, {kFrameModeSoftware}));
    frame_->Unplug();
    // The unplug has to reach the open server as a pulled-out device, not just make its socket
    // disappear.
    EXPECT_TRUE(WaitUntil([&] { return server_->IsPulledOut(); }, kPulledOutWithinMs));
    EXPECT_TRUE(FindPaths(ZelSource::kHidProductFrame).empty());
    std::string error;
    ASSERT_TRUE(frame_->Replug(error)) << error;
    OpenServer();
    // The mode was switched at the start of this test; after the replug it reads 1 again.
    EXPECT_EQ(AskBlock<InfoBlock>(*server_, PACKET_IDEN_GET_INFO)->mode, 1) << "plugged in again, powered up afresh";

    ASSERT_TRUE(Ask(*server_, PACKET_IDEN_SWITCH_MODE, 1, {kFrameModeSoftware}));
    int ok = 0;
    // The reset request gets an answer first; only then does the frame drop off the link.
    server_->Request(ok, 0, PACKET_IDEN_RESET, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(WaitUntil([&] { return server_->IsPulledOut(); }, kPulledOutWithinMs));
    // The frame reappears after the reboot=300 delay that StartFrame always sets, well within the
    // 3000 ms allowed.
    ASSERT_TRUE(WaitUntil([&] { return !FindPaths(ZelSource::kHidProductFrame).empty(); }, 3000))
        << "back after the reboot delay";
    OpenServer();
    EXPECT_EQ(AskBlock<InfoBlock>(*server_, PACKET_IDEN_GET_INFO)->mode, 1);
    EXPECT_EQ(frame_->Status().restarts, 1);
}

TEST_F(FrameLink, UnfedWatchdogCountsAMissedFeedAndRestartsTheFrameWhenToldTo) {
    StartFrame("watchdog=800,watchdogrestart=1");
    int ok = 0;
    server_->Request(ok, 0, PACKET_IDEN_WATCHDOG_ON, nullptr, 0, nullptr, 0);
    // Four feeds 100 ms apart fall well inside the 800 ms watchdog; after the last one the feeding
    // stops.
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server_->Request(ok, 0, PACKET_IDEN_FEED_WATCHDOG, nullptr, 0, nullptr, 0);
    }
    EXPECT_TRUE(WaitUntil([&] { return frame_->Status().feeds == 4; }, 2000));
    EXPECT_EQ(frame_->Status().missedFeeds, 0) << "fed in time";
    // With no more feeds, the watchdog expires and watchdogrestart=1 restarts the frame, which the
    // host sees as pulled out.
    EXPECT_TRUE(WaitUntil([&] { return server_->IsPulledOut(); }, kPulledOutWithinMs));
    EXPECT_EQ(frame_->Status().missedFeeds, 1);
    EXPECT_GE(frame_->Status().restarts, 1);
}

TEST_F(FrameLink, HostRecoversFromALostBlockAndTimesOutOnAMutedFrame) {
    StartFrame();
    // Arms the loss of exactly one answer; the asking then succeeds only because the host repeats
    // its request.
    frame_->ArmFault(FaultKind::Drop, 1, Traffic::Answers);
    EXPECT_TRUE(AskBlock<ConfigBlock>(*server_, PACKET_IDEN_GET_CONFIG)) << "the host asks again";
    // The fault has been used up, so the frame no longer reports an armed fault.
    EXPECT_EQ(frame_->Status().faults, "none");
    frame_->SetMuted(true);
    EXPECT_FALSE(Ask(*server_, PACKET_IDEN_GET_MODE, 1));
    // A muted frame still records requests, so the host's repeats can be counted even though none
    // of them is answered.
    EXPECT_GE(frame_->HostRequests().size(), 4u) << "the host's repeated requests are all recorded";
}

TEST(DriverLink, DriverDeviceDecodesATapAndTwelveContacts) {
    DeviceFolder folder;
    DriverDevice driver(folder / "driver", folder / "driver.log");
    std::string error;
    ASSERT_TRUE(driver.Start(error)) << error;
    std::vector<std::string> paths = FindPaths(ZelSource::kHidProductDriver);
    ASSERT_EQ(paths, std::vector<std::string>{folder / "driver"});
    ZelSource::ZelHID hid;
    hid.Enable();
    ASSERT_TRUE(hid.EnsureOpen(paths[0]));
    const int length = hid.Capabilities()->outputReportLength;
    // The contact reports need bytes 0 to 103: the id byte, the length byte and a 102-byte
    // payload.
    ASSERT_GT(length, 105) << "long enough for contact payloads";

    auto send = [&](uint8_t payloadLength, const std::vector<uint8_t>& payload) {
        // Every write is the full output report length: byte 0 is 4, byte 1 the payload length,
        // the payload starts at byte 2 and the rest stays zero.
        std::vector<uint8_t> report(size_t(length), 0);
        report[0] = 4;
        report[1] = payloadLength;
        std::copy(payload.begin(), payload.end(), report.begin() + 2);
        EXPECT_EQ(hid.Write(report.data(), length), length);
    };
    // A tap: pressed at the touch point, then released there.
    send(7, {3, 1, 0x00, 0x40, 0x00, 0x20, 0});
    send(7, {3, 0, 0x00, 0x40, 0x00, 0x20, 0});
    // Twelve contacts: items 0 to 9 with count 12, then 10 and 11 with count 0.
    for (int report = 0; report < 2; ++report) {
        // Payload layout: byte 0 is 1, up to ten 10-byte items from byte 1 to byte 100, and the
        // count in byte 101.
        std::vector<uint8_t> payload(102, 0);
        payload[0] = 1;
        for (int i = 0; i < (report == 0 ? 10 : 2); ++i) {
            uint8_t* item = payload.data() + 1 + 10 * i;
            const int id = report * 10 + i;
            item[0] = 7;
            item[1] = uint8_t(id);
            // X grows with the id, so item 10 carries 10000, which shows up as down:10:10000 in
            // the log.
            WriteU16(item + 2, uint16_t(1000 * id));
            WriteU16(item + 4, 500);
            WriteU16(item + 6, 30);
            WriteU16(item + 8, 40);
        }
        // The second report fills only items 0 and 1 (ids 10 and 11) and leaves the other eight
        // zero.
        payload[101] = report == 0 ? 12 : 0;
        send(102, payload);
    }
    send(50, {3});  // no such report: logged and dropped

    // The driver logs the two mouse lines and the two contact lines, and counts the unknown report
    // as ignored rather than logging it.
    ASSERT_TRUE(WaitUntil([&] { return driver.Lines().size() >= 4 && driver.Ignored() == 1; }, 3000));
    const std::vector<std::string> lines = driver.Lines();
    EXPECT_EQ(lines[0], "mouse buttons=left x=16384 y=8192");
    EXPECT_EQ(lines[1], "mouse buttons=none x=16384 y=8192");
    // rfind at position 0 matches only at the start, so this checks that the line begins with the
    // prefix.
    EXPECT_EQ(lines[2].rfind("contacts count=12 down:0:0:500:30:40 down:1:1000:500:30:40", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(" down:9:9000:500:30:40"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "contacts count=0 down:10:10000:500:30:40 down:11:11000:500:30:40");

    std::ifstream file(folder / "driver.log");
    std::stringstream text;
    text << file.rdbuf();
    // The log file holds exactly the four lines, each ending in a newline, with nothing for the
    // ignored report.
    EXPECT_EQ(text.str(), lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n");
}

}  // namespace
}  // namespace skyplate::emulator
