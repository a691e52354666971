// The emulator's parts in-process: presets through the host's own decoding, the camera packet, the
// firmware's answers, scenario files and gestures, block faults, driver reports, options and state files.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>

#include "Protocol/PacketFraming.h"
#include "Protocol/PacketIdentifiers.h"
#include "tests/support/Files.h"
#include "tools/emulator/BlockFaults.h"
#include "tools/emulator/CameraPacket.h"
#include "tools/emulator/DriverReports.h"
#include "tools/emulator/FrameFirmware.h"
#include "tools/emulator/ScanEncoder.h"
#include "tools/emulator/Scenario.h"
#include "tools/emulator/StateFile.h"
#include "tools/emulator/tests/HostScreen.h"

namespace skyplate::emulator {
namespace {

using namespace protocol;
using testing::HostScreen;
using testing::HostTouch;

// Builds settings the way a frame spec does. EXPECT rather than ASSERT is used because ASSERT
// cannot stand in a function that returns a value, so a parse failure is reported and the test
// goes on with whatever was filled.
FrameSettings Preset(const std::string& name) {
    FrameSettings settings;
    std::string error;
    EXPECT_TRUE(ParseFrameSpec("preset=" + name, 0, settings, error)) << error;
    return settings;
}

// at() throws if the preset has no frame-box slot, and the decoded optional is dereferenced
// unchecked, so every preset used here must carry a decodable FrameBoxItem.
FrameBoxItem BoxOf(const FrameSettings& s) {
    const NvmSlot& slot = s.nvm.at(NVM_INDEX_FRAME_BOX_MODLE);
    return *DecodeBlock<FrameBoxItem>(slot.data.data(), slot.data.size());
}

// Scans the fingers `scans` times as the frame would send them and the host would decode them.
std::vector<HostTouch> ScanThrough(ScanEncoder& encoder, HostScreen& host, const std::vector<FingerPosition>& fingers,
                                   int scans) {
    // The payload is reused across scans and only the last scan's touches are returned; the
    // earlier scans give the host's tracking time to settle.
    std::vector<uint8_t> payload;
    std::vector<HostTouch> touches;
    for (int i = 0; i < scans; ++i) {
        encoder.Encode(fingers, payload);
        touches = host.Scan(payload);
    }
    return touches;
}

TEST(Presets, EveryFormatTheCoreDecodesIsThere) {
    // Camera presets carry no scan format and are skipped. Each listed name must come from at
    // least one infrared preset.
    std::set<std::string> formats;
    for (const FramePreset& preset : FramePresets())
        if (!preset.camera) formats.insert(tessellor::codec::FormatName(preset.format));
    for (const char* format : {"A", "B", "C", "D", "E", "F", "plain words"})
        EXPECT_TRUE(formats.count(format)) << format;
    EXPECT_TRUE(FindFramePreset("E65-5") && FindFramePreset("E65-7")) << "format E with 5 and 7 beams";
    EXPECT_TRUE(FindFramePreset("CAM55")->camera);
    EXPECT_TRUE(FindFramePreset(kDefaultPresetName));
}

// The contract every other test stands on: fingers put on an emulated frame of each preset come out of
// the host's fill, fix and update where they were put, and leave when they are lifted.
TEST(Presets, FingersDecodeWhereTheyWerePutOnEveryInfraredPreset) {
    // Each finger is id, x, y and diameter, with x and y as fractions of the screen.
    const std::vector<FingerPosition> fingers = {{1, 0.30, 0.60, 12}, {2, 0.70, 0.35, 12}};
    for (const FramePreset& preset : FramePresets()) {
        if (preset.camera) continue;
        SCOPED_TRACE(preset.name);
        FrameSettings settings = Preset(preset.name);
        ScanEncoder encoder;
        std::string problem;
        ASSERT_TRUE(encoder.Configure(settings, problem)) << problem;
        // The host decodes with the same config, effects and frame box the emulated frame reports,
        // so both sides share one geometry.
        HostScreen host(settings.config, settings.effects, BoxOf(settings));

        // Six scans per phase let the host confirm a new touch or drop a lifted one. The 0.02
        // tolerance is two percent of the screen.
        std::vector<HostTouch> one = ScanThrough(encoder, host, {fingers[0]}, 6);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_NEAR(one[0].x, 0.30, 0.02);
        EXPECT_NEAR(one[0].y, 0.60, 0.02);

        std::vector<HostTouch> two = ScanThrough(encoder, host, fingers, 6);
        ASSERT_EQ(two.size(), 2u);
        // The host's touch order is not fixed; sorting by x puts the finger put at 0.70 second.
        std::sort(two.begin(), two.end(), [](const HostTouch& a, const HostTouch& b) { return a.x < b.x; });
        EXPECT_NEAR(two[1].x, 0.70, 0.02);
        EXPECT_NEAR(two[1].y, 0.35, 0.02);

        // After six scans with no fingers, every touch must have left.
        EXPECT_TRUE(ScanThrough(encoder, host, {}, 6).empty());
    }
}

TEST(Presets, GeometryTheHostCannotScanGivesNoScansInsteadOfACrash) {
    FrameSettings settings = Preset("E65-7");
    std::string problem;
    // Each option replaces the whole config block with one whose geometry the encoder must refuse.
    for (const char* option : {"config=00"
                               "1A"
                               "5A4B100100000001"
                               "0A"
                               "00000000"
                               "A2000000"
                               "07000000"
                               "07000000"
                               "0C000000"
                               "0A000000"
                               "41"
                               "0000",
                               "config=00"
                               "1A"
                               "5A4B100100000001"
                               "0A"
                               "20030000"
                               "20030000"
                               "07000000"
                               "07000000"
                               "0C000000"
                               "0A000000"
                               "41"
                               "0000"}) {
        // ApplyFrameOptions accepts both blocks, so the refusal comes from Configure alone.
        ASSERT_TRUE(ApplyFrameOptions(settings, option, problem)) << problem;
        ScanEncoder encoder;
        EXPECT_FALSE(encoder.Configure(settings, problem));
        // The payload starts non-empty so that the check proves Encode clears it rather than
        // leaving it as it was.
        std::vector<uint8_t> payload{1, 2, 3};
        encoder.Encode({{1, 0.5, 0.5, 10}}, payload);
        EXPECT_TRUE(payload.empty());
    }
}

// What the host decodes from a frame with a covered strip of receivers, a dead LED and a flickering
// receiver: the covered straight beams never arrive while those LEDs still reach other receivers obliquely,
// the dead LED sends nothing, the flickering receiver sees light in some scans, every other straight beam
// arrives in every scan.
TEST(BeamFaults, HostSeesCoveredDeadAndFlickeringBeamsWhereTheyWereMade) {
    FrameSettings settings = Preset("E65-7");
    std::string error;
    // Covers x receivers 100 to 104, kills x LED 40 and y LED 7, and makes y receiver 20 flicker
    // with the option's last value 0.5.
    ASSERT_TRUE(ApplyFrameOptions(settings, "cover=x:100-104,dead=x:40+y:7,flicker=y:20:0.5", error)) << error;
    ScanEncoder encoder;
    ASSERT_TRUE(encoder.Configure(settings, error)) << error;
    HostScreen host(settings.config, settings.effects, BoxOf(settings));
    const ScreenContext& c = host.Context();
    const int scans = 60;
    std::map<std::pair<char, int>, int> straightLit;  // (row, position) -> scans with the straight beam
    std::map<std::pair<char, int>, int> anyLit;
    std::vector<uint8_t> payload;
    for (int scan = 0; scan < scans; ++scan) {
        // With no fingers, every beam not touched by a fault should be lit in every scan.
        encoder.Encode({}, payload);
        host.Scan(payload);
        // The counts leave out extraX entries on each side of x and extraY on each side of y, so
        // position 0 is the first real LED.
        const int ledsX = c.nX - 2 * c.extraX, ledsY = c.nY - 2 * c.extraY;
        for (int p = 0; p < ledsX; ++p) {
            // The x words follow the nY y words, shifted by extraX. The y words are read backwards
            // from nY - 1 - extraY, so y position 0 is the last y word before the padding.
            const uint16_t word = c.beamWords[c.nY + c.extraX + p];
            // Bit halfX of a word counts as the straight beam and any other bit as an oblique one.
            // anyLit counts the scans in which any bit was set.
            straightLit[{'x', p}] += (word >> c.halfX) & 1;
            anyLit[{'x', p}] += word != 0;
        }
        for (int p = 0; p < ledsY; ++p) {
            const uint16_t word = c.beamWords[c.nY - 1 - c.extraY - p];
            straightLit[{'y', p}] += (word >> c.halfY) & 1;
            anyLit[{'y', p}] += word != 0;
        }
    }
    for (const auto& [led, lit] : straightLit) {
        const auto [row, p] = led;
        SCOPED_TRACE(std::string(1, row) + std::to_string(p));
        if ((row == 'x' && p >= 100 && p <= 104) || (row == 'x' && p == 40) || (row == 'y' && p == 7)) {
            EXPECT_EQ(lit, 0);
        } else if (row == 'y' && p == 20) {
            // Over 60 scans with 0.5, the straight beam must be lit in more than 12 and fewer than
            // 48 scans, which leaves room for chance in either direction.
            EXPECT_GT(lit, scans / 5);
            EXPECT_LT(lit, scans * 4 / 5);
        } else {
            EXPECT_EQ(lit, scans);
        }
    }
    const auto anyOf = [&](char row, int p) { return anyLit[std::make_pair(row, p)]; };
    EXPECT_EQ(anyOf('x', 40), 0) << "a dead LED sends no beam at all";
    EXPECT_EQ(anyOf('y', 7), 0);
    // Covering a receiver stops only the straight beam. The LED in front of it still reaches
    // neighbouring receivers obliquely in every scan.
    for (int p = 100; p <= 104; ++p) EXPECT_EQ(anyOf('x', p), scans) << "covered receivers: LED " << p << " still shines";

    // Each option fails on its own: an unknown axis, a reversed range, a negative position, a
    // position past the frame, a flicker value above 1, and a cover with an extra field. A copy is
    // used so settings stays intact for the reset below.
    for (const char* bad : {"cover=z:1", "cover=x:5-2", "cover=x:-1", "dead=x:2000", "flicker=x:3:2", "cover=x:1:0.5"}) {
        FrameSettings unchanged = settings;
        EXPECT_FALSE(ApplyFrameOptions(unchanged, bad, error)) << bad;
    }
    // "none" clears each kind of fault separately, and all three together leave beamFaults empty.
    ASSERT_TRUE(ApplyFrameOptions(settings, "cover=none,dead=none,flicker=none", error)) << error;
    EXPECT_TRUE(settings.beamFaults.Empty());
}

TEST(CameraPacket, EncodesTheDocumentedExampleAndDecodesIt) {
    // The trace runs count 1, identity 3, then little-endian fields: x and y 16383 become FF 3F,
    // width 655 becomes 8F 02, and height 981 becomes D5 03. That makes nine bytes per touch after
    // the count byte.
    const std::vector<uint8_t> packet = EncodeCameraPacket({{3, 16383, 16383, 655, 981}});
    ASSERT_EQ(packet.size(), kCameraPacketLength);
    const std::vector<uint8_t> start = {0x01, 0x03, 0xFF, 0x3F, 0xFF, 0x3F, 0x8F, 0x02, 0xD5, 0x03, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(packet.begin(), packet.begin() + start.size()), start);
    // From byte 10 on, after the count byte and the one 9-byte touch, the unused touch slots stay
    // zero.
    EXPECT_TRUE(std::all_of(packet.begin() + 10, packet.end(), [](uint8_t b) { return b == 0; }));
    auto decoded = DecodeCameraPacket(packet.data(), kCameraDataLength);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ((*decoded)[0].identity, 3);
    EXPECT_EQ((*decoded)[0].height, 981);
}

TEST(CameraPacket, KeepsSevenTouchesAndRefusesMalformedPackets) {
    // Nine touches with x at 40000, which is past the 32767 range.
    std::vector<CameraTouch> nine(9, CameraTouch{1, 40000, 2, 3, 4});
    std::vector<uint8_t> packet = EncodeCameraPacket(nine);
    // The count byte is capped at seven touches, and the extra two are dropped.
    EXPECT_EQ(packet[0], 7);
    auto decoded = DecodeCameraPacket(packet.data(), kCameraDataLength);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->back().x, 32767) << "positions are held at the full range";

    std::vector<uint8_t> eight = packet;
    eight[0] = 8;
    std::vector<uint8_t> beyond = packet;
    // One count byte plus six 9-byte touches reaches the seventh touch. Inside a touch, offset 4
    // follows identity (1 byte) and x (2 bytes) and is y's high byte.
    beyond[1 + 9 * 6 + 4] = 0x80;  // high byte of the seventh touch's y: above 32767
    EXPECT_FALSE(DecodeCameraPacket(eight.data(), kCameraDataLength));
    EXPECT_FALSE(DecodeCameraPacket(beyond.data(), kCameraDataLength));
    // A data length of 63 is refused, just as a bad count or an out-of-range value is.
    EXPECT_FALSE(DecodeCameraPacket(packet.data(), 63));
}

TEST(CameraPacket, CameraFrameKeepsIdentitiesWhileFingersStayDown) {
    FrameSettings settings = Preset("CAM55");
    ScanEncoder encoder;
    std::string problem;
    ASSERT_TRUE(encoder.Configure(settings, problem));
    std::vector<uint8_t> payload;
    // 0.75 x 32767 = 24575.25 rounds to 24575. Finger 11 on the right edge maps to the full 32767.
    encoder.Encode({{10, 0.25, 0.75, 10}, {11, 1.0, 0.0, 10}}, payload);
    auto first = DecodeCameraPacket(payload.data(), payload.size());
    // The second scan lifts finger 10. The remaining touch must keep the identity it had in the
    // first packet, whatever number that is.
    encoder.Encode({{11, 1.0, 0.0, 10}}, payload);
    auto second = DecodeCameraPacket(payload.data(), payload.size());
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->size(), 2u);
    EXPECT_EQ((*first)[0].x, 8192);  // 0.25 x 32767, rounded
    EXPECT_EQ((*first)[0].y, 24575);
    EXPECT_EQ((*first)[1].x, 32767);
    EXPECT_GT((*first)[0].width, 0);
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ((*second)[0].identity, (*first)[1].identity);
}

// Firmware: a request report as the host builds it.
std::vector<uint8_t> Request(uint8_t identifier, const std::vector<uint8_t>& payload = {}) {
    Report report = MakeOutputReport(identifier, payload.data(), payload.size());
    return std::vector<uint8_t>(report.begin(), report.end());
}

// settings is declared before firmware so it is built first. The firmware acts on this same
// object, which is why tests below change settings directly and see the firmware follow, and read
// back what the firmware wrote.
struct FirmwareTest : ::testing::Test {
    FrameSettings settings = Preset("E65-7");
    FrameFirmware firmware{settings};
    void SetUp() override { firmware.PowerOn(0); }
    // The one answer a request gets.
    std::vector<uint8_t> AnswerTo(uint8_t identifier, const std::vector<uint8_t>& payload = {}) {
        // Each request must get exactly one packet that echoes its identifier. An empty vector
        // comes back when none arrives.
        FirmwareReply reply = firmware.OnOutputReport(Request(identifier, payload), 0);
        EXPECT_EQ(reply.packets.size(), 1u) << int(identifier);
        if (reply.packets.empty()) return {};
        EXPECT_EQ(reply.packets[0].first, identifier);
        return reply.packets[0].second;
    }
    std::vector<uint8_t> NvmRequest(uint32_t item) {
        auto bytes = EncodeBlock(NvmItemRecord::ForRead(item));
        return {bytes.begin(), bytes.end()};
    }
};

TEST_F(FirmwareTest, EveryReadIsAnsweredAtLeastAsLongAsTheHostTakes) {
    // Pairs of identifier and the least answer length the host reads. GE allows answers longer
    // than that.
    const std::vector<std::pair<uint8_t, size_t>> reads = {
        {PACKET_IDEN_GET_CONFIG, ConfigBlock::kSize},
        {PACKET_IDEN_GET_INFO, InfoBlock::kSize},
        {PACKET_IDEN_GET_MODE, 1},
        {PACKET_IDEN_GET_CALIBRATION, CalibrationBlock::kSize},
        {PACKET_IDEN_GET_EFFECTS, EffectsBlock::kSize},
        {PACKET_IDEN_GET_SOFTWARE_MODE_INFO, SoftwareModeBlock::kSize},
        {PACKET_IDEN_GET_MIN_SUPPORT, SupportBlock::kSize},
        {PACKET_IDEN_WAKE, 1},
        {PACKET_IDEN_APPLY_CPLD, 1},
    };
    for (const auto& read : reads) EXPECT_GE(AnswerTo(read.first).size(), read.second) << int(read.first);
    const std::vector<uint8_t> config = AnswerTo(PACKET_IDEN_GET_CONFIG);
    EXPECT_EQ(DecodeBlock<ConfigBlock>(config.data(), config.size())->IdentifierText(), "5A4B100100000001");
    const std::vector<uint8_t> support = AnswerTo(PACKET_IDEN_GET_MIN_SUPPORT);
    EXPECT_EQ(DecodeBlock<SupportBlock>(support.data(), support.size())->DescriptionText(), "infrared");
}

TEST_F(FirmwareTest, ModeSwitchSleepAndWakeDecideWhetherScansFlow) {
    // Byte 15 of the info answer carries the mode. Mode 1 does not stream; switching to 3 is
    // echoed back and starts scans flowing.
    EXPECT_EQ(AnswerTo(PACKET_IDEN_GET_INFO)[15], 1) << "a frame powers up in hardware mode";
    EXPECT_FALSE(firmware.Streaming());
    EXPECT_EQ(AnswerTo(PACKET_IDEN_SWITCH_MODE, {3}), std::vector<uint8_t>{3});
    EXPECT_EQ(AnswerTo(PACKET_IDEN_GET_INFO)[15], 3);
    EXPECT_TRUE(firmware.Streaming());
    AnswerTo(PACKET_IDEN_SLEEP);
    EXPECT_FALSE(firmware.Streaming());
    AnswerTo(PACKET_IDEN_WAKE);
    EXPECT_TRUE(firmware.Streaming());

    // Clearing canSleep on the shared settings takes effect at once: sleep gets no answer and
    // scanning goes on.
    settings.canSleep = false;
    EXPECT_TRUE(firmware.OnOutputReport(Request(PACKET_IDEN_SLEEP), 0).packets.empty())
        << "firmware without sleep mode keeps quiet";
    EXPECT_TRUE(firmware.Streaming());
}

TEST_F(FirmwareTest, SetConfigWritesOnlyTheFieldsOfItsMask) {
    ConfigBlock written = settings.config;
    written.firmwareVersion = 30;
    written.contacts = 4;
    written.lcdSize = 70;
    written.identifier[0] = 0x11;
    // Only kSetContacts is in the mask, so the changed firmware, lcd and identifier fields must
    // keep the preset's 26, 65 and 0x5A.
    written.setMask = ConfigBlock::kSetContacts;
    auto bytes = EncodeBlock(written);
    FirmwareReply reply = firmware.OnOutputReport(Request(PACKET_IDEN_SET_CONFIG, {bytes.begin(), bytes.end()}), 0);
    EXPECT_TRUE(reply.settingsChanged);
    EXPECT_EQ(settings.config.contacts, 4);
    // The written contact count is mirrored into info as well as config.
    EXPECT_EQ(settings.info.contacts, 4);
    EXPECT_EQ(settings.config.firmwareVersion, 26);
    EXPECT_EQ(settings.config.lcdSize, 65);
    EXPECT_EQ(settings.config.identifier[0], 0x5A);
}

TEST_F(FirmwareTest, SetConfigRefusesLedCountsNoFrameHasAndKeepsWhatItHad) {
    ConfigBlock written = settings.config;
    written.ledX = INT32_MAX;
    written.contacts = 4;
    // One bad field in the mask refuses the whole write, including the valid contact count.
    written.setMask = ConfigBlock::kSetLeds | ConfigBlock::kSetContacts;
    auto bytes = EncodeBlock(written);
    const ConfigBlock before = settings.config;
    FirmwareReply reply = firmware.OnOutputReport(Request(PACKET_IDEN_SET_CONFIG, {bytes.begin(), bytes.end()}), 0);
    ASSERT_EQ(reply.packets.size(), 1u);
    // A refusal is the single byte 0, and the problem text names the rejected value.
    EXPECT_EQ(reply.packets[0].second, std::vector<uint8_t>{0}) << "refused";
    EXPECT_NE(reply.problem.find("LEDs X 2147483647"), std::string::npos) << reply.problem;
    EXPECT_FALSE(reply.settingsChanged);
    // Comparing the encoded blocks checks every field byte for byte.
    EXPECT_EQ(EncodeBlock(settings.config), EncodeBlock(before));
}

TEST_F(FirmwareTest, NvmItemsArePresentAbsentOrWronglyTaggedAndWritesPersist) {
    std::string error;
    // Marks one NVM item absent and another wrongly tagged, and stores orientation 2.
    ASSERT_TRUE(ApplyFrameOptions(settings, "nvm21=absent,nvm23=badtag,orientation=2", error)) << error;
    auto read = [&](uint32_t item) {
        std::vector<uint8_t> answer = AnswerTo(PACKET_IDEN_READ_NVM, NvmRequest(item));
        return *DecodeBlock<NvmItemRecord>(answer.data(), answer.size());
    };
    // orientation=2 reads back as two quarter turns.
    EXPECT_EQ(OrientationQuarterTurns(read(NVM_INDEX_ORIENTATION)), 2);
    EXPECT_FALSE(read(NVM_INDEX_FRAME_BOX_MODLE).HasValidTag());
    EXPECT_FALSE(read(NVM_INDEX_CALIBRATION).HasValidTag());
    // Even an item number the frame never had gets an answer, just not one with a valid tag.
    EXPECT_FALSE(read(77).HasValidTag()) << "an item the frame never had";

    PointCalibrationItem points;
    // One point set to the full 32767 range is enough for the item to count as calibrated. An
    // accepted write is answered with 1.
    points.points[4] = {32767, 32767};
    auto write = EncodeBlock(NvmItemRecord::ForWrite(NVM_INDEX_CALIBRATION, points));
    EXPECT_EQ(AnswerTo(PACKET_IDEN_WRITE_NVM, {write.begin(), write.end()}), std::vector<uint8_t>{1});
    EXPECT_TRUE(read(NVM_INDEX_CALIBRATION).DataAs<PointCalibrationItem>()->IsCalibrated());

    NvmItemRecord untagged = NvmItemRecord::ForWrite(NVM_INDEX_PEN_CFG, PenConfigItem{7});
    // A record with tag 0 is refused with answer 0, and the stored pen setting stays 0.
    untagged.tag = 0;
    auto refused = EncodeBlock(untagged);
    EXPECT_EQ(AnswerTo(PACKET_IDEN_WRITE_NVM, {refused.begin(), refused.end()}), std::vector<uint8_t>{0});
    EXPECT_EQ(read(NVM_INDEX_PEN_CFG).DataAs<PenConfigItem>()->penEnable, 0u);
}

TEST_F(FirmwareTest, BadReportsAreIgnoredWithAReason) {
    std::vector<uint8_t> shortReport = Request(PACKET_IDEN_GET_CONFIG);
    shortReport.resize(10);
    std::vector<uint8_t> wrongId = Request(PACKET_IDEN_GET_CONFIG);
    wrongId[0] = 2;
    // The cases are a report cut to 10 bytes, a wrong report id in byte 0, an unknown identifier
    // 99, and an empty report. Each gets no packets and a reason.
    for (const auto& report : {shortReport, wrongId, Request(99), std::vector<uint8_t>{}}) {
        FirmwareReply reply = firmware.OnOutputReport(report, 0);
        EXPECT_TRUE(reply.packets.empty());
        EXPECT_FALSE(reply.problem.empty());
    }
    // With answersSupport off, the support query goes unanswered.
    settings.answersSupport = false;
    EXPECT_TRUE(firmware.OnOutputReport(Request(PACKET_IDEN_GET_MIN_SUPPORT), 0).packets.empty());
}

TEST_F(FirmwareTest, WatchdogCountsOneMissedFeedPerTimeOut) {
    // With a 1000 ms timeout and a feed at 5900, 6800 is still inside the window and 6900 is one
    // miss. 7000 adds nothing because each timeout counts once, and 7900 is the second miss.
    settings.watchdogTimeoutMs = 1000;
    EXPECT_FALSE(firmware.CheckWatchdog(5000)) << "off until the host turns it on";
    firmware.OnOutputReport(Request(PACKET_IDEN_WATCHDOG_ON), 5000);
    firmware.OnOutputReport(Request(PACKET_IDEN_FEED_WATCHDOG), 5900);
    EXPECT_FALSE(firmware.CheckWatchdog(6800));
    EXPECT_TRUE(firmware.CheckWatchdog(6900));
    EXPECT_FALSE(firmware.CheckWatchdog(7000));
    EXPECT_TRUE(firmware.CheckWatchdog(7900));
    EXPECT_EQ(firmware.MissedFeeds(), 2);
    firmware.PowerOn(8000);
    EXPECT_FALSE(firmware.WatchdogOn()) << "a restarted frame waits for the host again";
}

TEST(Scenario, FileBecomesTimedActionsInScans) {
    std::vector<TimedAction> actions;
    std::string error;
    const std::string text =
        "# a finger goes down, glides right and lifts\n"
        "0    down 1 0.2 0.5 12\n"
        "100  glide 1 0.8 0.5 300   # three tenths of a second\n"
        "500  up 1\n"
        "600  gesture tap 0.5 0.5\n";
    // At 100 scans per second, times turn into scans: 100 ms is scan 10, the 300 ms glide is 30
    // scans, and 500 and 600 ms are scans 50 and 60. The comment line and the trailing comment are
    // dropped, which leaves five actions.
    ASSERT_TRUE(ParseScenario(text, 100, actions, error)) << error;
    ASSERT_EQ(actions.size(), 5u);
    EXPECT_EQ(actions[0].diameterMm, 12);
    EXPECT_EQ(actions[1].scan, 10);
    EXPECT_EQ(actions[1].glideScans, 30);
    EXPECT_EQ(actions[2].scan, 50);
    EXPECT_EQ(actions[3].scan, 60);
    EXPECT_EQ(actions[3].id, kGestureFingerId);

    FingerSet fingers;
    fingers.Play(actions, 0);
    // The glide runs from scan 10 to 40, so at scan 25 it is half done: 0.2 + 0.6 x 15/30 = 0.5.
    for (long scan = 0; scan <= 25; ++scan) fingers.Advance(scan, 10);
    ASSERT_EQ(fingers.Positions().size(), 1u);
    EXPECT_NEAR(fingers.Positions()[0].x, 0.5, 1e-9) << "half way through the glide";
    // The lift at 50 and the tap from 60 have both finished by scan 100, so playback ends.
    for (long scan = 26; scan <= 100; ++scan) fingers.Advance(scan, 10);
    EXPECT_TRUE(fingers.Positions().empty());
    EXPECT_FALSE(fingers.Playing());
}

TEST(Scenario, BadLinesAreReportedWithTheirNumber) {
    // Each case pairs an input with the error prefix it must give. rfind(..., 0) == 0 tests that
    // the error starts with it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0 down 1 0.5", "line 1: missing a position"},
        {"\n\nx down 1 0.5 0.5", "line 3: \"x\" is not a time"},
        {"0 down 1 1.5 0.5", "line 1: \"1.5\" is not a position"},
        {"0 jump 1 0.5 0.5", "line 1: unknown action \"jump\""},
        {"0 down 1 0.5 0.5 10 extra", "line 1: too many words"},
        {"0 down 1 0.5 0.5 0", "line 1: \"0\" is not a diameter"},
        {"0 up -3", "line 1: \"-3\" is not a whole number"},
        {"0 glide 1 0.5 0.5", "line 1: missing a duration"},
        {"0 gesture spin", "line 1: unknown gesture \"spin\""},
        {"0", "line 1: missing action"},
    };
    for (const auto& c : cases) {
        std::vector<TimedAction> actions;
        std::string error;
        EXPECT_FALSE(ParseScenario(c.first, 100, actions, error)) << c.first;
        EXPECT_EQ(error.rfind(c.second, 0), 0u) << c.first << " gave: " << error;
    }
    std::string error;
    std::vector<TimedAction> actions;
    EXPECT_FALSE(LoadScenarioFile("/nonexistent/scenario", 100, actions, error));
}

TEST(Gestures, CornerHoldAndDoubleTapFitWhatTheHostLooksFor) {
    std::vector<TimedAction> corner, doubleTap;
    std::string error;
    // Scan rate 100 with 288 by 162 LEDs.
    const GestureFrame frame{100, 288, 162};
    ASSERT_TRUE(BuildGesture({"corner"}, frame, corner, error));
    // The corner press lies within three LEDs of the far corner on both axes.
    EXPECT_GT(corner[0].x, 1.0 - 3.0 / 288);
    EXPECT_GT(corner[0].y, 1.0 - 3.0 / 162);
    // The hold spans 500 scans, which is five seconds at 100 scans per second.
    EXPECT_EQ(corner.back().scan - corner.front().scan, 500);

    ASSERT_TRUE(BuildGesture({"doubletap", "0.4", "0.4"}, frame, doubleTap, error));
    ASSERT_EQ(doubleTap.size(), 4u);
    // The scan gap between the two downs, turned into milliseconds, must be under 500.
    EXPECT_LT((doubleTap[2].scan - doubleTap[0].scan) * 1000 / frame.scanRate, 500) << "within the double-click delay";

    // Bad gestures: a missing coordinate, a drag without its end, a hold of zero, an unknown name,
    // and no words at all.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"tap", "0.5"}, {"drag", "0", "0", "1"}, {"hold", "0.5", "0.5", "0"}, {"wave"}, {}}) {
        std::vector<TimedAction> actions;
        EXPECT_FALSE(BuildGesture(bad, frame, actions, error));
    }
}

TEST(BlockFaults, EachFaultChangesOnlyTheTrafficItWasArmedFor) {
    std::vector<uint8_t> payload(130);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i);
    // A payload of bytes 0 to 129 splits into three blocks.
    const std::vector<Report> blocks = SplitPacket(PACKET_IDEN_TOUCH_DATA, payload);  // three blocks
    BlockFaults faults;
    faults.Arm(FaultKind::Drop, 1, Traffic::Answers);
    // The second argument true marks scan traffic, so a fault armed for answers leaves it alone.
    // Applied to an answer, the first block is dropped.
    EXPECT_EQ(faults.Apply(blocks, true), blocks) << "armed for answers, a scan passes";
    std::vector<Report> dropped = faults.Apply(blocks, false);
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0], blocks[1]);

    faults.Arm(FaultKind::Repeat, 2, Traffic::All);
    // Repeating two blocks turns three into five.
    EXPECT_EQ(faults.Apply(blocks, true).size(), 5u);
    faults.Arm(FaultKind::Reorder, 1, Traffic::Scans);
    std::vector<Report> reordered = faults.Apply(blocks, true);
    // Reordering swaps the second and third blocks.
    EXPECT_EQ(reordered[1], blocks[2]);
    EXPECT_EQ(reordered[2], blocks[1]);
    faults.Arm(FaultKind::Checksum, 1, Traffic::All);
    std::vector<Report> spoiled = faults.Apply(blocks, true);
    // The spoiled byte is in the last block, and its other blocks stay as they were.
    EXPECT_NE(spoiled[2][4], blocks[2][4]);
    // Each armed fault is used up by one application, after which nothing is left to describe.
    EXPECT_EQ(faults.Apply(blocks, true), blocks) << "every fault is used up";
    EXPECT_EQ(faults.Describe(), "none");
}

// The report id 4 goes in byte 0 and the payload length in byte 1, then the payload, all
// zero-padded to size bytes.
std::vector<uint8_t> DriverReport(uint8_t length, const std::vector<uint8_t>& payload, size_t size = 128) {
    std::vector<uint8_t> report(size, 0);
    report[0] = 4;
    report[1] = length;
    std::copy(payload.begin(), payload.end(), report.begin() + 2);
    return report;
}

TEST(DriverReports, MouseAndContactBurstsBecomeLines) {
    DriverReportDecoder decoder;
    std::string line, problem;
    // Kind 3 is a mouse. Buttons 1 reads as left, x is 0x3FFF = 16383, and y is 0x2000 = 8192.
    ASSERT_TRUE(decoder.Decode(DriverReport(7, {3, 1, 0xFF, 0x3F, 0x00, 0x20, 0}), line, problem));
    EXPECT_EQ(line, "mouse buttons=left x=16383 y=8192");

    // Twelve contacts: items 0..9 with count 12, then items 10 and 11 with count 0.
    for (int report = 0; report < 2; ++report) {
        // A contact payload is kind 1, then ten-byte items from offset 1, with the total count in
        // byte 101.
        std::vector<uint8_t> payload(102, 0);
        payload[0] = 1;
        const int items = report == 0 ? 10 : 2;
        for (int i = 0; i < items; ++i) {
            uint8_t* item = payload.data() + 1 + 10 * i;
            // State 7 decodes as down. Byte 1 is the contact id and byte 2 the x value shown after
            // it.
            item[0] = 7;
            item[1] = uint8_t(report * 10 + i);
            item[2] = uint8_t(100 + i);
        }
        payload[101] = report == 0 ? 12 : 0;
        ASSERT_TRUE(decoder.Decode(DriverReport(102, payload), line, problem));
        const std::string expectedStart = report == 0 ? "contacts count=12 down:0:100:0:0:0 down:1:101"
                                                      : "contacts count=0 down:10:100:0:0:0 down:11:101:0:0:0";
        EXPECT_EQ(line.rfind(expectedStart, 0), 0u) << line;
        // One space after "contacts", one after the count, then one per item.
        EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 1 + items);
    }
    std::vector<uint8_t> lifted(102, 0);
    lifted[0] = 1;
    // State 4 decodes as up, here for contact 5.
    lifted[1] = 4;
    lifted[2] = 5;
    lifted[101] = 1;
    ASSERT_TRUE(decoder.Decode(DriverReport(102, lifted), line, problem));
    EXPECT_EQ(line, "contacts count=1 up:5:0:0:0:0");
}

TEST(DriverReports, MalformedReportsAreRefusedWithAReason) {
    DriverReportDecoder decoder;
    std::string line, problem;
    std::vector<uint8_t> wrongId = DriverReport(7, {3, 0, 0, 0, 0, 0, 0});
    wrongId[0] = 5;
    // Rejected reports: empty, id only, wrong id, unknown kind 9, a mouse with length 8, a contact
    // report only 64 bytes long, and a mouse claiming length 102.
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {4},
        wrongId,
        DriverReport(7, {9, 0, 0, 0, 0, 0, 0}),
        DriverReport(8, {3}),
        DriverReport(102, {1}, 64),  // a contact payload cut short
        DriverReport(102, {3}),
    };
    for (const auto& report : bad) {
        problem.clear();
        EXPECT_FALSE(decoder.Decode(report, line, problem)) << report.size();
        EXPECT_FALSE(problem.empty());
    }
}

TEST(FrameOptions, BadValuesAreRefusedAndChangeNothing) {
    const std::vector<std::string> bad = {
        "firmware=256",
        "firmware=x",
        "id=0123",
        "serial=0123456789ABCDEG",
        "mode=-1",
        "rate=0",
        "nvm21=zz",
        "nvm300=absent",
        "colour=red",
        "lcd",
        "effects=00",
        "name=a/b",
        "win7=2",
        "orientation=360",
        // LED counts no frame can have: INT_MAX X LEDs, then -1 beams Y.
        "config=001A5A4B1001000000010AFFFFFF7F3C00000007000000070000000C0000000A000000410000",
        "config=001A5A4B1001000000010AA20000003C00000007000000FFFFFFFF0C0000000A000000410000",
    };
    for (const std::string& option : bad) {
        FrameSettings settings = Preset("A21");
        const FrameSettings before = settings;
        std::string error;
        // The valid contacts=3 ahead of each bad option must not survive, which shows an option
        // list is taken whole or not at all.
        EXPECT_FALSE(ApplyFrameOptions(settings, "contacts=3," + option, error)) << option;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(settings.config.contacts, before.config.contacts) << option;
    }
    FrameSettings settings;
    std::string error;
    EXPECT_FALSE(ParseFrameSpec("preset=Z99", 0, settings, error));
    // preset= is applied before firmware= even though it comes later. Spec index 1 names the
    // socket "frame1".
    ASSERT_TRUE(ParseFrameSpec("firmware=19,preset=CAM55,support=camera:v2", 1, settings, error)) << error;
    EXPECT_EQ(settings.config.firmwareVersion, 19) << "preset= applies first wherever it stands";
    EXPECT_EQ(settings.support.Technology(), SensingTechnology::Camera);
    EXPECT_EQ(settings.socketName, "frame1");
}

TEST(StateFile, WhatTheHostWroteComesBackAndABadFileIsRefused) {
    tests::TempFolder folder;
    const std::string path = folder / "frame.state";

    FrameSettings written = Preset("C27");
    std::string error;
    ASSERT_TRUE(
        ApplyFrameOptions(written, "contacts=5,lcd=30,smooth=4,win7=0,orientation=3,nvm2=badtag,nvm23=absent", error));
    ASSERT_TRUE(SaveStateFile(path, written, error)) << error;

    FrameSettings loaded = Preset("C27");
    ASSERT_TRUE(LoadStateFile(path, loaded, error)) << error;
    EXPECT_EQ(EncodeBlock(loaded.config), EncodeBlock(written.config));
    EXPECT_EQ(loaded.info.contacts, 5);
    EXPECT_EQ(loaded.effects.smooth, 4);
    EXPECT_EQ(loaded.softwareMode.win7Mode, 0);
    EXPECT_EQ(loaded.nvm.at(NVM_INDEX_ORIENTATION).data, written.nvm.at(NVM_INDEX_ORIENTATION).data);
    EXPECT_EQ(loaded.nvm.at(NVM_INDEX_PEN_CFG).state, NvmSlot::State::WrongTag);
    EXPECT_EQ(loaded.nvm.at(NVM_INDEX_CALIBRATION).state, NvmSlot::State::Absent);

    FrameSettings fresh = Preset("C27");
    // A missing state file is accepted and leaves the preset as it was.
    EXPECT_TRUE(LoadStateFile(folder / "missing.state", fresh, error)) << "a missing file is a fresh frame";
    std::ofstream(path) << "contacts=4\nthis is no option\n";
    EXPECT_FALSE(LoadStateFile(path, fresh, error));
    EXPECT_NE(error.find(":2:"), std::string::npos) << error;
    EXPECT_EQ(fresh.config.contacts, 10) << "nothing of a bad file is taken";
}

}  // namespace
}  // namespace skyplate::emulator

namespace skyplate::emulator {
namespace {

// The corner gesture is how a person asks for calibration: the host's core library must see it as such,
// on a frame that has been scanning without a touch for a while (before that, background learning
// takes any touch held still for the background).
TEST(Gestures, CornerHoldAsksTheHostForCalibrationOnEveryInfraredPreset) {
    // Camera presets are skipped because they have no beams for the host to learn from.
    for (const FramePreset& preset : FramePresets()) {
        if (preset.camera) continue;
        SCOPED_TRACE(preset.name);
        FrameSettings settings = Preset(preset.name);
        ScanEncoder encoder;
        std::string problem;
        ASSERT_TRUE(encoder.Configure(settings, problem)) << problem;
        HostScreen host(settings.config, settings.effects, BoxOf(settings));
        std::vector<TimedAction> corner;
        // The gesture is sized to this preset's LED counts at 100 scans per second.
        ASSERT_TRUE(BuildGesture({"corner"}, {100, settings.config.ledX, settings.config.ledY}, corner, problem));
        FingerSet fingers;
        fingers.Play(corner, 0);
        std::vector<uint8_t> payload;
        // 460 touchless scans first, so that background learning no longer absorbs the held
        // finger.
        for (int scan = 0; scan < 460; ++scan) {
            encoder.Encode({}, payload);
            host.Scan(payload);
        }
        int requests = 0;
        // 520 scans cover the 500-scan hold with a margin.
        for (long scan = 0; scan < 520; ++scan) {
            fingers.Advance(scan, settings.fingerDiameterMm);
            encoder.Encode(fingers.Positions(), payload);
            host.Scan(payload);
            // The flag is counted and then cleared each scan, so one gesture must raise it exactly
            // once.
            requests += host.Context().enterCalibration;
            host.Context().enterCalibration = 0;  // as the service clears it
        }
        EXPECT_EQ(requests, 1);
    }
}

}  // namespace
}  // namespace skyplate::emulator
