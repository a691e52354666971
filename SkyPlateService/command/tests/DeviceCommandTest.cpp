// Whole runs of the command tool through its entry, against scripted frames of the device link's test
// fixture: which frame is chosen, what goes to the frame byte for byte, what comes back into Message.xml
// and in which order, and what bad input and silent frames end in.
#include <gtest/gtest.h>

#include <deque>
#include <iterator>
#include <memory>

#include "Protocol/CalibrationBlock.h"
#include "Protocol/ConfigBlock.h"
#include "Protocol/EffectsBlock.h"
#include "Protocol/InfoBlock.h"
#include "Protocol/NvmItems.h"
#include "Protocol/PacketFraming.h"
#include "Protocol/PacketIdentifiers.h"
#include "Protocol/SoftwareModeBlock.h"
#include "SkyPlateService/command/CommandNames.h"
#include "SkyPlateService/command/DeviceCommand.h"
#include "SkyPlateService/command/tests/CommandTestSupport.h"
#include "SkyPlateService/device/tests/EmulatedFrame.h"

namespace skyplate::service::command {
namespace {

using namespace testing;
using namespace protocol;
using skyplate::service::device::testing::EmulatedFrame;
using Message = EmulatedFrame::Message;
using Keys = std::vector<std::string>;

// The destination "First" makes the run take the first listed frame that answers the selection's
// PACKET_IDEN_GET_CONFIG. Most tests plug in a single frame, so that frame is the one used.
const std::string kFirstMessage = "<INFO><DESTINATION>First</DESTINATION></INFO>";

// The keys go after DESTINATION inside INFO. With keys left empty, the file holds only the
// destination.
std::string MessageFor(const std::string& destination, const std::string& keys = "") {
    return "<INFO><DESTINATION>" + destination + "</DESTINATION>" + keys + "</INFO>";
}

// A frame's configuration block; its identifier text is 5A4B1001C0DEAB followed by the frame's number.
ConfigBlock FrameConfig(uint8_t number) {
    // Every field is fixed so that the GET_CONFIG and GET_CONFIG_EX keys in WriteOrderCases can be
    // written out literally, for example contacts 10, LEDX 120, LEDGAPX -2 and lcdSize 65. Fields
    // not set here, setMask among them, keep ConfigBlock's own initial values.
    ConfigBlock block;
    block.unused0 = 0x77;
    block.firmwareVersion = 26;
    // The last byte appears in the text as two hex digits, so frame 2 reads 5A4B1001C0DEAB02. That
    // is the productId expected in DestinationMatchesTheIdentifierTextExactly.
    block.identifier = {0x5A, 0x4B, 0x10, 0x01, 0xC0, 0xDE, 0xAB, number};
    block.contacts = 10;
    block.ledX = 120;
    block.ledY = 70;
    block.lineX = 5;
    block.lineY = 3;
    block.ledGapX = -2;
    block.ledGapY = 2;
    block.lcdSize = 65;
    return block;
}

// The expected text comes from ConfigBlock's own IdentifierText, so the tests compare the tool's
// output against the same conversion rather than against a hand-written string.
std::string FrameText(uint8_t number) { return FrameConfig(number).IdentifierText(); }

// The payload bytes of a request as the frame received it.
Message PayloadOf(const Message& request, size_t length) {
    // Skips the report header up to kReportDataOffset and keeps length bytes. The iterators are
    // not checked, so the request must hold at least kReportDataOffset + length bytes.
    return Message(request.begin() + kReportDataOffset, request.begin() + kReportDataOffset + length);
}

// The record of an NVM answer or write.
NvmItemRecord Record(uint32_t item, const std::vector<uint8_t>& data, uint32_t tag = NvmItemRecord::kTag) {
    // The length is always kWrittenLength, whatever the size of data. The data is copied to the
    // front of record.data and must not be longer than it; bytes past it keep their initial value.
    NvmItemRecord record;
    record.item = item;
    record.length = NvmItemRecord::kWrittenLength;
    record.tag = tag;
    std::copy(data.begin(), data.end(), record.data.begin());
    return record;
}

// The fixture owns the emulated frames on top of CommandBench's work folder, device folder and
// log.
class DeviceCommand : public CommandBench {
protected:
    // A frame in the device folder; frames are listed in the order of their names. An answering frame
    // answers PACKET_IDEN_GET_CONFIG with FrameConfig(number).
    EmulatedFrame& AddFrame(uint8_t number, bool answers = true) {
        // Each frame gets its own folder, frame1, frame2 and so on, under the device folder, so
        // name order follows number order for these tests' single digits. Frames are held by
        // unique_ptr, so the returned reference stays valid as more frames are added.
        frames_.push_back(std::make_unique<EmulatedFrame>(devices_ / ("frame" + std::to_string(number))));
        EmulatedFrame& frame = *frames_.back();
        // A frame added with answers false gets no GET_CONFIG answer, so the selection's request
        // to it times out.
        if (answers) frame.Answer(PACKET_IDEN_GET_CONFIG, Bytes(FrameConfig(number)));
        // A failed PlugIn is recorded as a failure, but the test goes on.
        EXPECT_TRUE(frame.PlugIn());
        return frame;
    }
    // The requests with the identifier that the frame received.
    static std::vector<Message> RequestsOf(const EmulatedFrame& frame, uint8_t identifier) {
        std::vector<Message> found;
        for (const Message& request : frame.Requests())
            if (request.size() > 1 && request[1] == identifier) found.push_back(request);
        return found;
    }
    // Requests other than the selection's PACKET_IDEN_GET_CONFIG.
    static int CommandRequests(const EmulatedFrame& frame) {
        // Every GET_CONFIG is subtracted, including any the command itself sends. The count is
        // therefore meaningful only for commands that do not read the configuration.
        return static_cast<int>(frame.Requests().size()) - frame.RequestCount(PACKET_IDEN_GET_CONFIG);
    }

    // The frames are declared in the derived fixture, so they are destroyed before CommandBench's
    // folders and environment. The device folder still exists while each frame goes away.
    std::deque<std::unique_ptr<EmulatedFrame>> frames_;
};

TEST_F(DeviceCommand, ListsTheAnsweringFramesInTheOrderOfTheDeviceList) {
    WriteMessage("<INFO/>");
    // With no frame at all, listing still succeeds and writes "none".
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_LIST_DEVICES, nullptr), kDeviceCommandSucceeded);
    EXPECT_EQ(Result()->Text("INFO:SKYPDEVS", ""), "none");
    ExpectFinished("Succeed");

    AddFrame(1);
    AddFrame(2);
    // The stale COMMAND 15 in the file must come back as 0, as ExpectFinished checks.
    WriteMessage("<INFO><COMMAND>15</COMMAND></INFO>");
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_LIST_DEVICES, nullptr), kDeviceCommandSucceeded);
    // The identifiers of the answering frames are joined with ":" in device-list order.
    EXPECT_EQ(Result()->Text("INFO:SKYPDEVS", ""), FrameText(1) + ":" + FrameText(2));
    ExpectFinished("Succeed");
}

TEST_F(DeviceCommand, ListsOnlyTheSecondFrameWhenTheFirstIsSilent) {
    EmulatedFrame& silent = AddFrame(1, /*answers=*/false);
    AddFrame(2);
    WriteMessage("<INFO/>");
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_LIST_DEVICES, nullptr), kDeviceCommandSucceeded);
    EXPECT_EQ(Result()->Text("INFO:SKYPDEVS", ""), FrameText(2));
    // The silent frame is asked repeatedly during selection, so a listing costs the full timeout
    // for each silent frame.
    EXPECT_GE(silent.RequestCount(PACKET_IDEN_GET_CONFIG), 2) << "asked again until the request timed out";
    EXPECT_TRUE(log_.Contains("Request timed out"));
}

TEST_F(DeviceCommand, FirstTakesTheFirstFrameThatAnswersAndAsksNoFurther) {
    AddFrame(1, /*answers=*/false);
    AddFrame(2);
    EmulatedFrame& third = AddFrame(3);
    WriteMessage(kFirstMessage);
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_GET_CONFIG, nullptr), kDeviceCommandSucceeded);
    EXPECT_EQ(Result()->Text("INFO:PRODUCTID", ""), FrameText(2));
    // The third frame is never asked, because the second already answered the selection.
    EXPECT_EQ(third.Requests().size(), 0u);
    // The log names the command and the identifier of the chosen frame.
    EXPECT_TRUE(log_.Contains("Run command with id DEVICE_COMMAND_GET_CONFIG,id " + FrameText(2) + " ON MTCommand"));
    ExpectFinished("Succeed");
}

TEST_F(DeviceCommand, DestinationMatchesTheIdentifierTextExactly) {
    std::string lowerCase = FrameText(2);
    // ASSERT_NE proves the identifier contains letters, so the lower-case case really differs from
    // the exact one.
    for (char& c : lowerCase) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(lowerCase, FrameText(2));
    struct Case {
        std::string message;
        int result;
        const char* productId;
    };
    // The cases are: an exact match; the same text in lower case; one extra trailing character;
    // and no destination at all. Only the exact text selects frame 2.
    const Case cases[] = {
        {MessageFor(FrameText(2)), kDeviceCommandSucceeded, "5A4B1001C0DEAB02"},
        {MessageFor(lowerCase), kDeviceCommandFailed, ""},
        {MessageFor(FrameText(2) + "0"), kDeviceCommandFailed, ""},
        {"<INFO/>", kDeviceCommandFailed, ""},  // no destination: "none"
    };
    EmulatedFrame& first = AddFrame(1);
    EmulatedFrame& second = AddFrame(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A capture local to the loop means each case's "No device found" check sees only that
        // run's log.
        skyplate::tests::LogCapture log;
        WriteMessage(c.message);
        EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_GET_CONFIG, nullptr), c.result);
        EXPECT_EQ(Result()->Text("INFO:PRODUCTID", ""), c.productId);
        EXPECT_EQ(log.Contains("No device found which matched id"), c.result == kDeviceCommandFailed);
        ExpectFinished(c.result == kDeviceCommandSucceeded ? "Succeed" : "Failed");
    }
    // The first frame is asked once in each of the four runs. The second is asked once per run,
    // plus the command's own GET_CONFIG in the one run where it matched: 4 + 1 = 5.
    EXPECT_EQ(first.Requests().size(), 4u) << "asked once in every run, never matched";
    EXPECT_EQ(second.Requests().size(), 5u) << "asked again by command 3 only where it matched";
}

TEST_F(DeviceCommand, WithoutAFrameTheRunStillEndsFailed) {
    // The old COMMAND and STATUS must be replaced, and the unrelated CONTACTS must survive.
    WriteMessage(
        "<INFO><DESTINATION>First</DESTINATION><COMMAND>3</COMMAND><STATUS>Succeed</STATUS>"
        "<CONTACTS>4</CONTACTS></INFO>");
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_GET_CONFIG, nullptr), kDeviceCommandFailed);
    EXPECT_TRUE(log_.Contains("Exception - No device connected with last error"));
    // Key order is kept: COMMAND and STATUS change in place, and CONTACTS keeps 4 because no frame
    // was read.
    EXPECT_EQ(KeyValues(), (Keys{"INFO:DESTINATION=First", "INFO:COMMAND=0", "INFO:STATUS=Failed", "INFO:CONTACTS=4"}));
}

TEST_F(DeviceCommand, AMessageFileThatDoesNotParseIsNeitherCreatedNorOverwritten) {
    EmulatedFrame& frame = AddFrame(1);
    // With no Message.xml at all, the run returns kDeviceCommandNoMessage and does not create the
    // file.
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_LIST_DEVICES, nullptr), kDeviceCommandNoMessage);
    EXPECT_FALSE(MessageExists());
    EXPECT_TRUE(log_.Contains("Message.xml not found ON MTCommand"));

    // The bad files are: an unclosed element; an empty file; whitespace only; and a byte-order
    // mark followed by an undefined entity and a stray "<".
    for (const std::string& text : {std::string("<INFO><DESTINATION>First</INFO>"), std::string(""),
                                    std::string("  \n"), std::string("\xEF\xBB\xBF<INFO>&bogus;<")}) {
        WriteMessage(text);
        EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_GET_CONFIG, nullptr), kDeviceCommandNoMessage);
        // The file must stay byte for byte as written, with no rewrite and no status key.
        EXPECT_EQ(MessageText(), text);
    }
    // Not even the selection's GET_CONFIG is sent, so the file is checked before any frame is
    // asked.
    EXPECT_EQ(frame.Requests().size(), 0u) << "no frame is touched without a request";
}

TEST_F(DeviceCommand, SwitchModeSendsOnlyANonZeroModeAndWritesTheFramesAnswer) {
    EmulatedFrame& frame = AddFrame(1);
    // The handler echoes the first payload byte, so SKYPLATEMODE shows exactly the byte the tool
    // sent.
    frame.OnRequest(PACKET_IDEN_SWITCH_MODE, [](EmulatedFrame& f, const Message& request) {
        f.SendPacket(PACKET_IDEN_SWITCH_MODE, {request[kReportDataOffset]});
    });
    // Refused parameters are: none, empty, and zero; text that is not wholly decimal; values
    // outside int (2147483648 is one past INT_MAX, -2147483649 one below INT_MIN); and 256 and
    // -256, whose low 8 bits are zero.
    const char* const refused[] = {nullptr,       "",           "0",           "abc", "0x3", "3abc", "-99999999999",
                                   "99999999999", "2147483648", "-2147483649", "256", "-256"};
    for (const char* parameter : refused) {
        WriteMessage(kFirstMessage);
        EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_SWITCH_MODE, parameter), kDeviceCommandFailed)
            << (parameter ? parameter : "(none)");
        ExpectFinished("Failed");
        // A refused mode writes no SKYPLATEMODE key.
        EXPECT_EQ(Result()->Text("INFO:SKYPLATEMODE", "<missing>"), "<missing>");
    }
    // There is one "Unsupported!" line for each of the twelve refused parameters.
    EXPECT_EQ(log_.Count("Exception - Unsupported! "), static_cast<int>(std::size(refused)));
    EXPECT_EQ(frame.RequestCount(PACKET_IDEN_SWITCH_MODE), 0);

    WriteMessage(kFirstMessage);
    // 259 is 0x103, so its low byte 3 is non-zero and the mode is sent.
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_SWITCH_MODE, "259"), kDeviceCommandSucceeded);
    std::vector<Message> switches = RequestsOf(frame, PACKET_IDEN_SWITCH_MODE);
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(PayloadOf(switches[0], 2), (Message{3, 0})) << "the mode's low 8 bits, one byte";
    // The echoed byte 3 is written back in decimal.
    EXPECT_EQ(Result()->Text("INFO:SKYPLATEMODE", ""), "3");
    EXPECT_TRUE(log_.Contains("DEVICE_COMMAND_SWITCHMODE succeed! Current mode:3 "));
    ExpectFinished("Succeed");
}

TEST_F(DeviceCommand, SetConfigSendsTheFramesOwnBlockWithOnlyTheEnabledGroups) {
    EmulatedFrame& frame = AddFrame(1);
    frame.Answer(PACKET_IDEN_SET_CONFIG, {1});
    // The frame's own block with setMask cleared is what goes out when no group is enabled. The
    // tool sends back the block the frame gave rather than one built from zeros.
    ConfigBlock own = FrameConfig(1);
    own.setMask = 0;
    ConfigBlock identifierOnly = own;
    // "0011223344556677" read as eight hex byte pairs gives this identifier. Only the
    // kSetIdentifier bit is set, and every other field stays the frame's.
    identifierOnly.identifier = {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    identifierOnly.setMask = ConfigBlock::kSetIdentifier;
    // VERSION carries 99 with SETENABLE 0, so 99 must never reach the sent block.
    auto identifierKeys = [](const std::string& value) {
        return "<SKYPCONFIG><ID><VALUE>" + value +
               "</VALUE><SETENABLE>1</SETENABLE></ID>"
               "<VERSION><VALUE>99</VALUE><SETENABLE>0</SETENABLE></VERSION></SKYPCONFIG>";
    };
    struct Case {
        std::string keys;
        ConfigBlock sent;
    };
    // A value of 15 or 17 hex digits leaves the block and mask untouched, yet the run still
    // succeeds. Only 16 digits are taken.
    const Case cases[] = {
        {"", own},  // every enable key missing: 0
        {identifierKeys("001122334455667"), own},
        {identifierKeys("00112233445566778"), own},
        {identifierKeys("0011223344556677"), identifierOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // The earlier count locates this run's request among the cumulative ones.
        size_t before = RequestsOf(frame, PACKET_IDEN_SET_CONFIG).size();
        WriteMessage(MessageFor("First", c.keys));
        EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_SET_CONFIG, nullptr), kDeviceCommandSucceeded);
        std::vector<Message> sets = RequestsOf(frame, PACKET_IDEN_SET_CONFIG);
        ASSERT_EQ(sets.size(), before + 1);
        EXPECT_EQ(PayloadOf(sets.back(), ConfigBlock::kSize), Bytes(c.sent));
        ExpectFinished("Succeed");
    }

    // A reply byte of 0 is the frame refusing the block.
    frame.Answer(PACKET_IDEN_SET_CONFIG, {0});  // refused
    WriteMessage(kFirstMessage);
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_SET_CONFIG, nullptr), kDeviceCommandFailed);
    EXPECT_TRUE(log_.Contains("DEVICE_COMMAND_SET_CONFIG failed! "));
}

TEST_F(DeviceCommand, OnlySetConfigAndSetEffectsTakeAZeroReplyAsRefusal) {
    EmulatedFrame& frame = AddFrame(1);
    const std::pair<int, uint8_t> commands[] = {
        {DEVICE_COMMAND_SET_CONFIG, PACKET_IDEN_SET_CONFIG},
        {DEVICE_COMMAND_SET_EFFECTS, PACKET_IDEN_SET_EFFECTS},
        {DEVICE_COMMAND_SET_CALLIBRATION, PACKET_IDEN_SET_CALIBRATION},
        {DEVICE_COMMAND_SET_SOFTWARE_MODE_INFO, PACKET_IDEN_SET_SOFTWARE_MODE_INFO},
        {DEVICE_COMMAND_SET_TESSELLOR_CFG, PACKET_IDEN_WRITE_NVM},
    };
    // Every command's request is answered with 0.
    for (auto [command, identifier] : commands) {
        frame.Answer(identifier, {0});
        WriteMessage(kFirstMessage);
        // Only SET_CONFIG and SET_EFFECTS fail on a zero reply. Calibration, software mode and the
        // NVM write still count as success.
        bool refusedMeansFailed = command == DEVICE_COMMAND_SET_CONFIG || command == DEVICE_COMMAND_SET_EFFECTS;
        int expected = refusedMeansFailed ? kDeviceCommandFailed : kDeviceCommandSucceeded;
        EXPECT_EQ(RunDeviceCommand(command, nullptr), expected) << command;
        // Each identifier is used by one command only, so a count of one shows that a refusal is
        // not retried.
        EXPECT_EQ(frame.RequestCount(identifier), 1) << command;
    }
}

TEST_F(DeviceCommand, SetEffectsSendsTheKeysAndAnEmptyFileSendsZeros) {
    EmulatedFrame& frame = AddFrame(1);
    frame.Answer(PACKET_IDEN_SET_EFFECTS, {1});
    // MAXBLOBSIZE "x" does not parse and leaves the field at zero. Fractions are taken as floats,
    // and the negative double-click delay passes through unchanged.
    WriteMessage(MessageFor("First",
                            "<BLOBS><MAXNUMBER>12</MAXNUMBER><MINBLOBSIZE>0.25</MINBLOBSIZE>"
                            "<MAXBLOBSIZE>x</MAXBLOBSIZE><MAXBLOBDIST>40.5</MAXBLOBDIST></BLOBS>"
                            "<MOUSEMODE><MOUSERIGHT>1</MOUSERIGHT>"
                            "<RIGHTCLICKDELAYTIME>1500</RIGHTCLICKDELAYTIME><MOUSERDCLICKRANGE>1.5</MOUSERDCLICKRANGE>"
                            "<MOUSEDCLICKDELAY>-500</MOUSEDCLICKDELAY></MOUSEMODE>"
                            "<DETAILSETTING><SMOOTH><VALUE>3</VALUE></SMOOTH></DETAILSETTING>"));
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_SET_EFFECTS, nullptr), kDeviceCommandSucceeded);
    // maxBlobSize is left at its initial value to match the unparsable "x".
    EffectsBlock expected;
    expected.maxBlobs = 12;
    expected.minBlobSize = 0.25f;
    expected.maxBlobDistance = 40.5f;
    expected.rightClick = 1;
    expected.rightClickDelay = 1500;
    expected.rightClickRange = 1.5f;
    expected.doubleClickDelay = -500;
    expected.smooth = 3;
    // The second file has no keys at all. A block of zeros shows that nothing from the first run
    // or from the frame fills the gaps.
    WriteMessage(kFirstMessage);
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_SET_EFFECTS, nullptr), kDeviceCommandSucceeded);
    std::vector<Message> sets = RequestsOf(frame, PACKET_IDEN_SET_EFFECTS);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(PayloadOf(sets[0], EffectsBlock::kSize), Bytes(expected));
    EXPECT_EQ(PayloadOf(sets[1], EffectsBlock::kSize), Bytes(EffectsBlock{}));
}

TEST_F(DeviceCommand, CalibrationFractionsGoOutTruncatedAndComeBackAsFractions) {
    EmulatedFrame& frame = AddFrame(1);
    frame.Answer(PACKET_IDEN_SET_CALIBRATION, {1});
    // Fractions are scaled by 32767 and truncated: 0.5 gives 16383.5, sent as 16383; 1.000000
    // gives 32767; 0.25 gives 8191.75, sent as 8191. A value of -3 leaves its field at 0, like
    // every key not given.
    WriteMessage(MessageFor("First",
                            "<CALIBRATION><ENABLE>1</ENABLE><TOUCHUPPERLEFTX>0.5</TOUCHUPPERLEFTX>"
                            "<TOUCHLOWERRIGHTY>1.000000</TOUCHLOWERRIGHTY><DISSRCUPPERRIGHTX>0.25</DISSRCUPPERRIGHTX>"
                            "<DISSRCLOWERLEFTY>-3</DISSRCLOWERLEFTY></CALIBRATION>"));
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_SET_CALLIBRATION, nullptr), kDeviceCommandSucceeded);
    CalibrationBlock expected;
    expected.enable = 1;
    expected.corners[CalibrationBlock::UPPER_LEFT].touchX = 16383;
    expected.corners[CalibrationBlock::LOWER_RIGHT].touchY = 32767;
    expected.corners[CalibrationBlock::UPPER_RIGHT].displayX = 8191;
    std::vector<Message> sets = RequestsOf(frame, PACKET_IDEN_SET_CALIBRATION);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(PayloadOf(sets[0], CalibrationBlock::kSize), Bytes(expected));

    CalibrationBlock stored;
    // The results below show the corner order: touchX, touchY, displayX, displayY.
    stored.enable = -1;
    stored.corners[CalibrationBlock::UPPER_LEFT] = {0, 1, 16383, 32767};
    stored.corners[CalibrationBlock::UPPER_RIGHT] = {32767, 0, 32767, 0};
    stored.corners[CalibrationBlock::LOWER_LEFT] = {0, 32767, 0, 65535};
    stored.corners[CalibrationBlock::LOWER_RIGHT] = {32767, 32767, 32767, 32767};
    frame.Answer(PACKET_IDEN_GET_CALIBRATION, Bytes(stored));
    WriteMessage(kFirstMessage);
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_GET_CALLIBRATION, nullptr), kDeviceCommandSucceeded);
    std::unique_ptr<MessageFile> result = Result();
    EXPECT_EQ(result->Text("INFO:CALIBRATION:ENABLE", ""), "-1");
    // 32767 / 32767 is written as 1.000000 with six decimals.
    EXPECT_EQ(result->Text("INFO:CALIBRATION:DISSRCUPPERLEFTY", ""), "1.000000");
    // 16383 / 32767 = 0.4999847, printed as 0.499985.
    EXPECT_EQ(result->Text("INFO:CALIBRATION:DISSRCUPPERLEFTX", ""), "0.499985");
    // 1 / 32767 = 0.0000305, printed as 0.000031.
    EXPECT_EQ(result->Text("INFO:CALIBRATION:TOUCHUPPERLEFTY", ""), "0.000031");
    // A stored value past 32767 comes back above one, so the read is not clamped to 1.
    EXPECT_EQ(result->Text("INFO:CALIBRATION:DISSRCLOWERLEFTY", ""), "2.000031");
}

// Commands that read the frame write their keys in a fixed order into a file that has none of them yet.
struct WriteOrderCase {
    int command;
    uint8_t identifier;
    // The block bytes the frame gives for identifier.
    Message answer;
    Keys keys;  // between "INFO:DESTINATION" and the closing "INFO:COMMAND" and "INFO:STATUS"
};

std::vector<WriteOrderCase> WriteOrderCases() {
    InfoBlock info;
    // Each byte becomes two hex digits, grouped in pairs and joined by dashes, giving
    // "2024-0601-000A-BCDE".
    info.serialNumber = {0x20, 0x24, 0x06, 0x01, 0x00, 0x0A, 0xBC, 0xDE};
    info.contacts = 6;
    info.mode = 3;
    EffectsBlock effects;
    effects.maxBlobs = 10;
    effects.minBlobSize = 0.5f;
    effects.maxBlobSize = 1.0f;
    effects.maxBlobDistance = 50.0f;
    effects.rightClick = 1;
    effects.rightClickDelay = 1500;
    effects.rightClickRange = 1.5f;
    effects.doubleClickDelay = 500;
    // A negative smooth value must come back as -2.
    effects.smooth = -2;
    CalibrationBlock calibration;
    calibration.enable = 1;
    // These corners give 1/32767 = 0.000031, 2/32767 = 0.000061, 3/32767 = 0.000092 and 4/32767 =
    // 0.000122 in the expected keys.
    calibration.corners[CalibrationBlock::UPPER_LEFT] = {1, 2, 3, 4};
    calibration.corners[CalibrationBlock::UPPER_RIGHT] = {32767, 0, 32767, 0};
    calibration.corners[CalibrationBlock::LOWER_LEFT] = {0, 16383, 0, 32767};
    calibration.corners[CalibrationBlock::LOWER_RIGHT] = {32767, 32767, 32767, 32767};
    SoftwareModeBlock software;
    software.ipType = 1;
    // The address is written in dotted decimal. unused5 appears in no key.
    software.ipAddress = {192, 168, 1, 20};
    software.unused5 = {9, 9};
    software.udpPort = 3333;
    software.tcpPort = 3000;
    software.tuioTcpMode = 1;
    software.tuioUdpMode = 0;
    software.mouseEnabled = 1;
    // -1 is written signed as -1.
    software.win7Mode = -1;

    return {
        {DEVICE_COMMAND_GET_CONFIG,
         PACKET_IDEN_GET_CONFIG,
         Bytes(FrameConfig(1)),
         {"INFO:CONTACTS=10", "INFO:LCDTYPE=65", "INFO:FIRMWAREVERN=26", "INFO:PRODUCTID=5A4B1001C0DEAB01"}},
        {DEVICE_COMMAND_GET_INFO,
         PACKET_IDEN_GET_INFO,
         Bytes(info),
         {"INFO:CONTACTS=6", "INFO:PRODUCTSN=2024-0601-000A-BCDE", "INFO:SKYPLATEMODE=3"}},
        {DEVICE_COMMAND_GET_EFFECTS,
         PACKET_IDEN_GET_EFFECTS,
         Bytes(effects),
         {"INFO:BLOBS:MAXNUMBER=10", "INFO:BLOBS:MINBLOBSIZE=0.500000", "INFO:BLOBS:MAXBLOBSIZE=1.000000",
          "INFO:BLOBS:MAXBLOBDIST=50.000000", "INFO:MOUSEMODE:MOUSERIGHT=1", "INFO:MOUSEMODE:RIGHTCLICKDELAYTIME=1500",
          "INFO:MOUSEMODE:MOUSERDCLICKRANGE=1.500000", "INFO:MOUSEMODE:MOUSEDCLICKDELAY=500",
          "INFO:DETAILSETTING:SMOOTH:VALUE=-2"}},
        {DEVICE_COMMAND_GET_CALLIBRATION,
         PACKET_IDEN_GET_CALIBRATION,
         Bytes(calibration),
         {"INFO:CALIBRATION:ENABLE=1", "INFO:CALIBRATION:DISSRCUPPERLEFTX=0.000092",
          "INFO:CALIBRATION:DISSRCUPPERLEFTY=0.000122", "INFO:CALIBRATION:DISSRCLOWERLEFTX=0.000000",
          "INFO:CALIBRATION:DISSRCLOWERLEFTY=1.000000", "INFO:CALIBRATION:DISSRCLOWERRIGHTX=1.000000",
          "INFO:CALIBRATION:DISSRCLOWERRIGHTY=1.000000", "INFO:CALIBRATION:DISSRCUPPERRIGHTX=1.000000",
          "INFO:CALIBRATION:DISSRCUPPERRIGHTY=0.000000", "INFO:CALIBRATION:TOUCHUPPERLEFTX=0.000031",
          "INFO:CALIBRATION:TOUCHUPPERLEFTY=0.000061", "INFO:CALIBRATION:TOUCHLOWERLEFTX=0.000000",
          "INFO:CALIBRATION:TOUCHLOWERLEFTY=0.499985", "INFO:CALIBRATION:TOUCHLOWERRIGHTX=1.000000",
          "INFO:CALIBRATION:TOUCHLOWERRIGHTY=1.000000", "INFO:CALIBRATION:TOUCHUPPERRIGHTX=1.000000",
          "INFO:CALIBRATION:TOUCHUPPERRIGHTY=0.000000"}},
        {DEVICE_COMMAND_GET_CONFIG_EX,
         PACKET_IDEN_GET_CONFIG,
         Bytes(FrameConfig(1)),
         {"INFO:SKYPCONFIG:ID:VALUE=5A4B1001C0DEAB01", "INFO:SKYPCONFIG:ID:SETENABLE=0",
          "INFO:SKYPCONFIG:VERSION:VALUE=26", "INFO:SKYPCONFIG:VERSION:SETENABLE=0",
          "INFO:SKYPCONFIG:CONTACTS:VALUE=10", "INFO:SKYPCONFIG:CONTACTS:SETENABLE=0",
          "INFO:SKYPCONFIG:MODULETYPE:LEDSIZE=65", "INFO:SKYPCONFIG:MODULETYPE:LEDX=120",
          "INFO:SKYPCONFIG:MODULETYPE:LEDY=70", "INFO:SKYPCONFIG:MODULETYPE:LEDLINEX=5",
          "INFO:SKYPCONFIG:MODULETYPE:LEDLINEY=3", "INFO:SKYPCONFIG:MODULETYPE:LEDGAPX=-2",
          "INFO:SKYPCONFIG:MODULETYPE:LEDGAPY=2", "INFO:SKYPCONFIG:MODULETYPE:SETENABLE=0"}},
        {DEVICE_COMMAND_GET_SOFTWARE_MODE_INFO,
         PACKET_IDEN_GET_SOFTWARE_MODE_INFO,
         Bytes(software),
         // Written LOCALHOST, MOUSESIMULATOR, WIN7MODE, UDPMODE, TCPMODE, IPTYPE, TCPFLASHPORT_OUT, UDPPORT_OUT:
         // later keys join the group element their first key created.
         {"INFO:NETWORK:LOCALHOST=192.168.1.20", "INFO:NETWORK:IPTYPE=1", "INFO:NETWORK:TCPFLASHPORT_OUT=3000",
          "INFO:NETWORK:UDPPORT_OUT=3333", "INFO:MOUSEMODE:MOUSESIMULATOR=1", "INFO:TUIOMODE:WIN7MODE=-1",
          "INFO:TUIOMODE:UDPMODE=0", "INFO:TUIOMODE:TCPMODE=1"}},
    };
}

TEST_F(DeviceCommand, ReadCommandsWriteTheirKeysInTheirOrderIntoANewFile) {
    EmulatedFrame& frame = AddFrame(1);
    for (const WriteOrderCase& c : WriteOrderCases()) {
        SCOPED_TRACE(c.command);
        // GET_CONFIG and GET_CONFIG_EX are already answered by AddFrame with the same
        // FrameConfig(1) bytes.
        if (c.identifier != PACKET_IDEN_GET_CONFIG) frame.Answer(c.identifier, c.answer);
        WriteMessage(kFirstMessage);
        EXPECT_EQ(RunDeviceCommand(c.command, nullptr), kDeviceCommandSucceeded);
        // New keys sit between the destination and the closing COMMAND and STATUS.
        Keys expected{"INFO:DESTINATION=First"};
        expected.insert(expected.end(), c.keys.begin(), c.keys.end());
        expected.insert(expected.end(), {"INFO:COMMAND=0", "INFO:STATUS=Succeed"});
        EXPECT_EQ(KeyValues(), expected);
    }
}

TEST_F(DeviceCommand, ReadCommandsKeepTheFilesOtherKeysAndReplaceOldValuesInPlace) {
    EmulatedFrame& frame = AddFrame(1);
    // serialNumber stays zero, which is written as "0000-0000-0000-0000".
    InfoBlock info;
    info.contacts = 6;
    info.mode = 1;
    frame.Answer(PACKET_IDEN_GET_INFO, Bytes(info));
    // The file has a declaration, an unrelated CALLER, a stale SKYPLATEMODE, and STATUS ahead of
    // DESTINATION.
    WriteMessage(
        "<?xml version=\"1.0\" ?><INFO><STATUS>old</STATUS><CALLER>tool</CALLER><SKYPLATEMODE>3"
        "</SKYPLATEMODE><DESTINATION>First</DESTINATION><COMMAND>5</COMMAND></INFO>");
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_GET_INFO, nullptr), kDeviceCommandSucceeded);
    // Existing keys keep their places: SKYPLATEMODE changes from 3 to 1 and COMMAND from 5 to 0.
    // New keys, CONTACTS and PRODUCTSN, go at the end.
    EXPECT_EQ(KeyValues(),
              (Keys{"INFO:STATUS=Succeed", "INFO:CALLER=tool", "INFO:SKYPLATEMODE=1", "INFO:DESTINATION=First",
                    "INFO:COMMAND=0", "INFO:CONTACTS=6", "INFO:PRODUCTSN=0000-0000-0000-0000"}));
    EXPECT_EQ(MessageText().rfind("<?xml version=\"1.0\" ?>", 0), 0u) << "the declaration stays";
}

TEST_F(DeviceCommand, UnsupportedAndUnknownCommandsSendNothingAndFail) {
    EmulatedFrame& frame = AddFrame(1);
    // DEFAULT and SET_INFO are named but unsupported, while 1, 20 and -1 are unknown. Parameter
    // "3" rules out a missing parameter as the reason for the failure.
    for (int command : {int{DEVICE_COMMAND_DEFAULT}, int{DEVICE_COMMAND_SET_INFO}, 1, 20, -1}) {
        WriteMessage(kFirstMessage);
        EXPECT_EQ(RunDeviceCommand(command, "3"), kDeviceCommandFailed) << command;
        ExpectFinished("Failed");
    }
    // No request besides the selection reaches the frame.
    EXPECT_EQ(CommandRequests(frame), 0);
    EXPECT_TRUE(log_.Contains("DEVICE_COMMAND_DEFAULT unsupported! "));
    EXPECT_TRUE(log_.Contains("DEVICE_COMMAND_SET_INFO unsupported! "));
    // An unknown id is logged with an empty command name.
    EXPECT_TRUE(log_.Contains("Run command with id ,id " + FrameText(1) + " ON MTCommand"));
    // One failure line is logged for each of the five runs.
    EXPECT_EQ(log_.Count("Exeuction result Failed"), 5);
}

TEST_F(DeviceCommand, GetModeWritesZeroWhenTheFrameDoesNotAnswer) {
    // The frame answers only GET_CONFIG, so GET_MODE goes unanswered.
    AddFrame(1);
    WriteMessage(MessageFor("First", "<SKYPLATEMODE>3</SKYPLATEMODE>"));
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_GET_MODE, nullptr), kDeviceCommandFailed);
    // Even on failure, the old mode 3 is replaced by "0".
    EXPECT_EQ(Result()->Text("INFO:SKYPLATEMODE", ""), "0");
    EXPECT_TRUE(log_.Contains("Exception - DEVICE_COMMAND_GET_MODE failed! "));
    ExpectFinished("Failed");
}

TEST_F(DeviceCommand, PenItemIsReadOnlyWithTheTagAndWrittenAsAWholeRecord) {
    EmulatedFrame& frame = AddFrame(1);
    // The data FE FF FF FF, read low byte first as a signed 32-bit value, gives -2.
    frame.Answer(PACKET_IDEN_READ_NVM, Bytes(Record(NVM_INDEX_PEN_CFG, {0xFE, 0xFF, 0xFF, 0xFF})));
    WriteMessage(kFirstMessage);
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_GET_TESSELLOR_CFG, nullptr), kDeviceCommandSucceeded);
    EXPECT_EQ(Result()->Text("INFO:TESSELLOR:ENABLEPEN", ""), "-2");
    std::vector<Message> reads = RequestsOf(frame, PACKET_IDEN_READ_NVM);
    ASSERT_EQ(reads.size(), 1u);
    // The read request is exactly the record NvmItemRecord::ForRead builds for the pen item.
    EXPECT_EQ(PayloadOf(reads[0], NvmItemRecord::kSize), Bytes(NvmItemRecord::ForRead(NVM_INDEX_PEN_CFG)));

    // A tag of 0 instead of kTag makes the answer count as missing: the run fails and writes no
    // key.
    frame.Answer(PACKET_IDEN_READ_NVM, Bytes(Record(NVM_INDEX_PEN_CFG, {1, 0, 0, 0}, /*tag=*/0)));
    WriteMessage(kFirstMessage);
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_GET_TESSELLOR_CFG, nullptr), kDeviceCommandFailed);
    EXPECT_EQ(Result()->Text("INFO:TESSELLOR:ENABLEPEN", "<missing>"), "<missing>");

    frame.Answer(PACKET_IDEN_WRITE_NVM, {1});
    WriteMessage(MessageFor("First", "<TESSELLOR><ENABLEPEN>1</ENABLEPEN></TESSELLOR>"));
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_SET_TESSELLOR_CFG, nullptr), kDeviceCommandSucceeded);
    std::vector<Message> writes = RequestsOf(frame, PACKET_IDEN_WRITE_NVM);
    ASSERT_EQ(writes.size(), 1u);
    // The write sends a whole record, with value 1 in the first data byte and kTag.
    EXPECT_EQ(PayloadOf(writes[0], NvmItemRecord::kSize), Bytes(Record(NVM_INDEX_PEN_CFG, {1, 0, 0, 0})));
}

// The CPLD items as a frame holds them: item 3, RX_H, RX_W and TX.
struct CpldFrame {
    // TGPS takes four bytes, low byte first: 0x10, 0x27, 0, 0 for 10000.
    std::vector<uint8_t> config{1, 0x10, 0x27, 0, 0, 2, 3};  // valid, TGPS 10000, RX 2, TX 3
    // The layout is 23 bytes: a count, the blocks from byte 1, then the offset at byte 21 and the
    // data offset at byte 22.
    std::vector<uint8_t> rxH{3, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 7};
    // A count of 0 with offsets 8 and 9 gives an empty RX_W_BLOCKS key.
    std::vector<uint8_t> rxW{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 9};
    // A count of 2 followed by blocks 250 and 251.
    std::vector<uint8_t> tx{2, 250, 251};

    void AnswerOn(EmulatedFrame& frame, uint32_t badTagItem = 0) const {
        // The lambda captures a copy, so the CpldFrame may change or go away after AnswerOn.
        frame.OnRequest(PACKET_IDEN_READ_NVM, [cpld = *this, badTagItem](EmulatedFrame& f, const Message& request) {
            // The item number is read from the first payload bytes. Items 3, 4 and 5 get their own
            // data, and any other item, 6 in practice, gets tx.
            uint32_t item = ReadU32(request.data() + kReportDataOffset);
            const std::vector<uint8_t>* data = item == 3   ? &cpld.config
                                               : item == 4 ? &cpld.rxH
                                               : item == 5 ? &cpld.rxW
                                                           : &cpld.tx;
            // With the default of 0, badTagItem matches no item the tool asks for, so every answer
            // carries kTag.
            f.SendPacket(PACKET_IDEN_READ_NVM,
                         Bytes(Record(item, *data, item == badTagItem ? 0xFCFC0000u : NvmItemRecord::kTag)));
        });
    }
};

TEST_F(DeviceCommand, CpldItemsAreReadInOrderAndWrittenAsKeys) {
    EmulatedFrame& frame = AddFrame(1);
    CpldFrame cpld;
    cpld.AnswerOn(frame);
    WriteMessage(kFirstMessage);
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_GET_CPLD_CFG, nullptr), kDeviceCommandSucceeded);
    // The keys come in the order config, TX, RX_H, RX_W, not in item order. A zero count writes an
    // empty block list.
    EXPECT_EQ(KeyValues(), (Keys{"INFO:DESTINATION=First", "INFO:CPLD:CPLD_CONFIG:VALID=1",
                                 "INFO:CPLD:CPLD_CONFIG:TGPS=10000", "INFO:CPLD:CPLD_CONFIG:RXBLOCKINDEX=2",
                                 "INFO:CPLD:CPLD_CONFIG:TXBLOCKINDEX=3", "INFO:CPLD:CPLD_TX:TXBLOCKSCOUNT=2",
                                 "INFO:CPLD:CPLD_TX:TXBLOCKS=250:251", "INFO:CPLD:CPLD_RX_H:RX_H_BLOCKSCOUNT=3",
                                 "INFO:CPLD:CPLD_RX_H:RX_H_BLOCKS=3:4:5", "INFO:CPLD:CPLD_RX_H:RX_H_OFFSET=6",
                                 "INFO:CPLD:CPLD_RX_H:RX_H_DATA_OFFSET=7", "INFO:CPLD:CPLD_RX_W:RX_W_BLOCKSCOUNT=0",
                                 "INFO:CPLD:CPLD_RX_W:RX_W_BLOCKS=", "INFO:CPLD:CPLD_RX_W:RX_W_OFFSET=8",
                                 "INFO:CPLD:CPLD_RX_W:RX_W_DATA_OFFSET=9", "INFO:COMMAND=0", "INFO:STATUS=Succeed"}));
    std::vector<Message> reads = RequestsOf(frame, PACKET_IDEN_READ_NVM);
    ASSERT_EQ(reads.size(), 4u);
    // Items are asked for as 3, 4, 5, 6, one request each.
    for (size_t i = 0; i < reads.size(); ++i) EXPECT_EQ(ReadU32(reads[i].data() + kReportDataOffset), 3 + i);
    // Only the item number is set: the rest of the record goes out as the previous answer left it.
    EXPECT_EQ(PayloadOf(reads[2], 12 + 5), (Message{5, 0, 0, 0, 40, 0, 0, 0, 0x00, 0x99, 0xFC, 0xFC, 3, 3, 4, 5, 0}));
}

TEST_F(DeviceCommand, CpldReadFailsOnAMissingItemAndSavesNoListItCannotWrite) {
    EmulatedFrame& frame = AddFrame(1);
    CpldFrame cpld;
    // The answer for item 5 carries a tag other than kTag.
    cpld.AnswerOn(frame, /*badTagItem=*/5);
    WriteMessage(kFirstMessage);
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_GET_CPLD_CFG, nullptr), kDeviceCommandFailed);
    EXPECT_TRUE(log_.Contains("DEVICE_COMMAND_GET_CPLD_CFG failed! "));
    // Reading stops at the failing item: 3, 4 and 5 are asked for, and 6 is not.
    EXPECT_EQ(frame.RequestCount(PACKET_IDEN_READ_NVM), 3) << "item 6 is not asked for";
    // A failed read writes none of the CPLD keys, not even those already read.
    EXPECT_EQ(KeyOrder(), (Keys{"INFO:DESTINATION", "INFO:COMMAND", "INFO:STATUS"}));

    CpldFrame tooMany;
    // Item 6 holds 21 bytes, so after its count byte there is room for only 20 blocks. The read
    // succeeds, but the save is refused and logged.
    tooMany.tx[0] = 21;  // a count the frame cannot mean
    tooMany.AnswerOn(frame);
    WriteMessage(kFirstMessage);
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_GET_CPLD_CFG, nullptr), kDeviceCommandSucceeded);
    EXPECT_TRUE(log_.Contains("Unable to save the CPLD configuration."));
    EXPECT_EQ(KeyOrder(), (Keys{"INFO:DESTINATION", "INFO:COMMAND", "INFO:STATUS"}));
}

TEST_F(DeviceCommand, CpldReadFailsWhenTheFrameStopsAnswering) {
    // No READ_NVM answer is set, so the first item read times out.
    AddFrame(1);  // answers the selection only
    WriteMessage(kFirstMessage);
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_GET_CPLD_CFG, nullptr), kDeviceCommandFailed);
    EXPECT_EQ(KeyOrder(), (Keys{"INFO:DESTINATION", "INFO:COMMAND", "INFO:STATUS"}));
}

// TGPS 70000 needs more than two bytes. TXCOUNT and TXLIST are placeholders that CpldMessage
// replaces.
const std::string kCpldKeys =
    "<CPLD><CPLD_CONFIG><VALID>1</VALID><TGPS>70000</TGPS><RXBLOCKINDEX>2</RXBLOCKINDEX>"
    "<TXBLOCKINDEX>3</TXBLOCKINDEX></CPLD_CONFIG>"
    "<CPLD_RX_H><RX_H_BLOCKSCOUNT>3</RX_H_BLOCKSCOUNT><RX_H_BLOCKS>3:4:5</RX_H_BLOCKS>"
    "<RX_H_OFFSET>6</RX_H_OFFSET><RX_H_DATA_OFFSET>7</RX_H_DATA_OFFSET></CPLD_RX_H>"
    "<CPLD_RX_W><RX_W_BLOCKSCOUNT>1</RX_W_BLOCKSCOUNT><RX_W_BLOCKS>9</RX_W_BLOCKS>"
    "<RX_W_OFFSET>8</RX_W_OFFSET><RX_W_DATA_OFFSET>1</RX_W_DATA_OFFSET></CPLD_RX_W>"
    "<CPLD_TX><TXBLOCKSCOUNT>TXCOUNT</TXBLOCKSCOUNT><TXBLOCKS>TXLIST</TXBLOCKS></CPLD_TX></CPLD>";

std::string CpldMessage(const std::string& txCount, const std::string& txList) {
    std::string keys = kCpldKeys;
    // 7 and 6 are the lengths of the placeholders "TXCOUNT" and "TXLIST".
    keys.replace(keys.find("TXCOUNT"), 7, txCount);
    keys.replace(keys.find("TXLIST"), 6, txList);
    return MessageFor("First", keys);
}

TEST_F(DeviceCommand, CpldWriteSendsNothingForABlockListThatDoesNotMatchItsCount) {
    EmulatedFrame& frame = AddFrame(1);
    frame.Answer(PACKET_IDEN_WRITE_NVM, {1});
    // Twenty-one blocks match the count 21, yet they exceed the 20 that fit in item 6.
    std::string twentyOne = "1";
    for (int i = 2; i <= 21; ++i) twentyOne += ":" + std::to_string(i);
    // The cases are: 3 with two blocks; 21 with twenty-one; and 1 with an empty list.
    for (auto [count, list] : {std::pair<std::string, std::string>{"3", "1:2"}, {"21", twentyOne}, {"1", ""}}) {
        WriteMessage(CpldMessage(count, list));
        EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_SET_CPLD_CFG, nullptr), kDeviceCommandFailed) << count;
        ExpectFinished("Failed");
    }
    // The lists are checked before any write, so nothing goes out after the selection.
    EXPECT_EQ(CommandRequests(frame), 0);
}

TEST_F(DeviceCommand, CpldWriteSendsItemsThreeToSixThenApplies) {
    EmulatedFrame& frame = AddFrame(1);
    frame.Answer(PACKET_IDEN_WRITE_NVM, {1});
    frame.Answer(PACKET_IDEN_APPLY_CPLD, {1});
    WriteMessage(CpldMessage("2", "250:251"));
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_SET_CPLD_CFG, nullptr), kDeviceCommandSucceeded);
    ExpectFinished("Succeed");

    std::vector<Message> requests = frame.Requests();
    // The requests are the selection, four writes, and the apply, in that order.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[5][1], PACKET_IDEN_APPLY_CPLD);
    // One record buffer for the run: data bytes beyond an item keep what the item before left there.
    std::vector<uint8_t> rxW(23, 0);
    // RX_W has count 1, block 9, offset 8 at byte 21 and data offset 1 at byte 22.
    rxW[0] = 1, rxW[1] = 9, rxW[21] = 8, rxW[22] = 1;
    std::vector<uint8_t> tx = rxW;  // item 6 is 21 bytes: RX_W's offsets stay behind it
    tx[0] = 2, tx[1] = 250, tx[2] = 251;
    const std::vector<NvmItemRecord> expected{
        Record(3, {1, 0x70, 0x11, 0x01, 0x00, 2, 3}),
        Record(4, {3, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 7}),
        Record(5, rxW),
        Record(6, tx),
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        // i + 1 skips the selection's request at index 0.
        EXPECT_EQ(requests[i + 1][1], PACKET_IDEN_WRITE_NVM);
        EXPECT_EQ(PayloadOf(requests[i + 1], NvmItemRecord::kSize), Bytes(expected[i])) << "item " << 3 + i;
    }
}

TEST_F(DeviceCommand, CpldWriteStopsAtTheFirstUnansweredItem) {
    EmulatedFrame& frame = AddFrame(1);
    frame.Answer(PACKET_IDEN_APPLY_CPLD, {1});
    // A count of 0 with an empty list is valid, so the run gets as far as writing.
    WriteMessage(CpldMessage("0", ""));
    EXPECT_EQ(RunDeviceCommand(DEVICE_COMMAND_SET_CPLD_CFG, nullptr), kDeviceCommandFailed);
    std::vector<Message> writes = RequestsOf(frame, PACKET_IDEN_WRITE_NVM);
    ASSERT_FALSE(writes.empty());
    // Every write is item 3, so item 4 is never sent once item 3 goes unanswered.
    for (const Message& write : writes) EXPECT_EQ(ReadU32(write.data() + kReportDataOffset), 3u) << "only item 3";
    // Apply is sent only after every item is written.
    EXPECT_EQ(frame.RequestCount(PACKET_IDEN_APPLY_CPLD), 0);
    ExpectFinished("Failed");
}

}  // namespace
}  // namespace skyplate::service::command
