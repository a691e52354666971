// "/DeviceCommand" N [P] through the real service program, run as its own process from a copy in a
// temporary install folder (the program makes its own folder the current directory), against frames
// emulated in this process.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Protocol/ByteCodec.h"
#include "Protocol/ConfigBlock.h"
#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/command/MessageFile.h"
#include "SkyPlateService/device/tests/EmulatedFrame.h"
#include "tests/support/ServiceRig.h"

namespace skyplate::service::command {
namespace {

namespace fs = std::filesystem;
using namespace protocol;
using skyplate::service::device::testing::EmulatedFrame;

class DeviceCommandVerb : public ::testing::Test {
protected:
    std::string MessagePath() const { return install_.File("Data/Message.xml"); }

    EmulatedFrame& AddFrame(uint8_t number) {
        frames_.push_back(std::make_unique<EmulatedFrame>(install_.DeviceFolder() + "/frame" + std::to_string(number)));
        ConfigBlock config;
        config.firmwareVersion = 26;
        config.identifier = {0x5A, 0x4B, 0x10, 0x01, 0xC0, 0xDE, 0xAB, number};
        auto bytes = EncodeBlock(config);
        frames_.back()->Answer(PACKET_IDEN_GET_CONFIG, {bytes.begin(), bytes.end()});
        EXPECT_TRUE(frames_.back()->PlugIn());
        return *frames_.back();
    }

    // The program's exit code; -1 when it could not be started or did not exit by itself.
    int RunVerb(const std::vector<std::string>& arguments) {
        // No hidraw frame of the machine takes part.
        return install_.RunVerb(arguments, {{"SKYPLATE_SYSFS_ROOT", sysfs_.Path()}}).exitCode;
    }

    std::string Key(const char* key) const {
        MessageFile message(MessagePath());
        EXPECT_TRUE(message.Load());
        return message.Text(key, "<missing>");
    }

    tests::TempFolder sysfs_;
    tests::InstallCopy install_;
    std::deque<std::unique_ptr<EmulatedFrame>> frames_;
};

TEST_F(DeviceCommandVerb, ListsTheFramesIntoTheProgramsOwnDataFolder) {
    AddFrame(1);
    AddFrame(2);
    std::ofstream(MessagePath()) << "<INFO><COMMAND>15</COMMAND></INFO>";
    EXPECT_EQ(RunVerb({"/DeviceCommand", "15"}), 0);
    EXPECT_EQ(Key("INFO:SKYPDEVS"), "5A4B1001C0DEAB01:5A4B1001C0DEAB02");
    EXPECT_EQ(Key("INFO:COMMAND"), "0");
    EXPECT_EQ(Key("INFO:STATUS"), "Succeed");
}

TEST_F(DeviceCommandVerb, PassesNumberAndParameterAndExitsZeroWhateverTheStatus) {
    EmulatedFrame& frame = AddFrame(1);
    frame.OnRequest(PACKET_IDEN_SWITCH_MODE, [](EmulatedFrame& f, const EmulatedFrame::Message& request) {
        f.SendPacket(PACKET_IDEN_SWITCH_MODE, {request[kReportDataOffset]});
    });
    struct Case {
        std::vector<std::string> arguments;
        const char* status;
        int switches;  // mode switches the frame has seen after the run
        const char* mode;
    };
    const Case cases[] = {
        {{"/DeviceCommand", "7", "3"}, "Succeed", 1, "3"},
        {{"/DeviceCommand", "7"}, "Failed", 1, "<missing>"},  // no parameter: mode 0, nothing sent
        {{"/DeviceCommand", "7", "0"}, "Failed", 1, "<missing>"},
        {{"/DeviceCommand", "7", "fast"}, "Failed", 1, "<missing>"},
        {{"/DeviceCommand", "7", "-99999999999"}, "Failed", 1, "<missing>"},  // beyond 32 bits: refused, not clamped
        {{"/DeviceCommand", "seven", "3"}, "Failed", 1, "<missing>"},         // a number that is no number is command 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1] + (c.arguments.size() > 2 ? " " + c.arguments[2] : ""));
        std::ofstream(MessagePath()) << "<INFO><DESTINATION>First</DESTINATION><COMMAND>7</COMMAND></INFO>";
        EXPECT_EQ(RunVerb(c.arguments), 0);
        EXPECT_EQ(Key("INFO:STATUS"), c.status);
        EXPECT_EQ(Key("INFO:COMMAND"), "0");
        EXPECT_EQ(frame.RequestCount(PACKET_IDEN_SWITCH_MODE), c.switches);
        EXPECT_EQ(Key("INFO:SKYPLATEMODE"), c.mode);
    }
}

TEST_F(DeviceCommandVerb, CreatesNoMessageFile) {
    AddFrame(1);
    EXPECT_EQ(RunVerb({"/DeviceCommand", "3"}), 0);
    EXPECT_FALSE(fs::exists(MessagePath()));
}

}  // namespace
}  // namespace skyplate::service::command
