// "/DeviceCommand" N [P] through the real service program, run as its own process from a copy in a
// temporary install folder (the program makes its own folder the current directory), against frames
// emulated in this process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

#include "SkyPlateService/command/MessageFile.h"
#include "SkyPlateService/device/protocol/ByteCodec.h"
#include "SkyPlateService/device/protocol/ConfigBlock.h"
#include "SkyPlateService/device/protocol/PacketIdentifiers.h"
#include "SkyPlateService/device/tests/EmulatedFrame.h"
#include "SkyPlateService/device/tests/TestSupport.h"

extern char** environ;

namespace skyplate::service::command {
namespace {

namespace fs = std::filesystem;
using namespace protocol;
using skyplate::testing::EmulatedFrame;

class DeviceCommandVerb : public ::testing::Test {
protected:
    void SetUp() override {
        // A copy, not a link: the program finds its folder through /proc/self/exe. The shared libraries
        // it may load from its own folder come along.
        fs::path built(SKYPLATE_SERVICE_PROGRAM);
        for (const fs::directory_entry& entry : fs::directory_iterator(built.parent_path()))
            if (entry.path().extension() == ".so")
                fs::copy_file(entry.path(), install_ / entry.path().filename().string());
        fs::copy_file(built, Program());
        fs::create_directories(install_ / "Data");
    }

    std::string Program() const { return install_ / "SkyPlateService"; }
    std::string MessagePath() const { return install_ / "Data/Message.xml"; }

    EmulatedFrame& AddFrame(uint8_t number) {
        frames_.push_back(std::make_unique<EmulatedFrame>(devices_ / ("frame" + std::to_string(number))));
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
        std::vector<std::string> words{Program()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string logFile = scratch_ / "run.log";
        posix_spawn_file_actions_addopen(&actions, 2, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        int error = posix_spawn(&pid, Program().c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Key(const char* key) const {
        MessageFile message(MessagePath());
        EXPECT_TRUE(message.Load());
        return message.Text(key, "<missing>");
    }

    skyplate::testing::TempFolder devices_;
    skyplate::testing::ScopedEnvironment deviceDir_{"SKYPLATE_DEVICE_DIR", devices_.Path()};
    skyplate::testing::TempFolder sysfs_;  // no hidraw frame of the machine takes part
    skyplate::testing::ScopedEnvironment sysfsRoot_{"SKYPLATE_SYSFS_ROOT", sysfs_.Path()};
    skyplate::testing::TempFolder install_;
    skyplate::testing::TempFolder scratch_;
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
        {{"/DeviceCommand", "seven", "3"}, "Failed", 1, "<missing>"},  // a number that is no number is command 0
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
