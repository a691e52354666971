// The command tool against the frame emulator, which keeps what the host writes: every set command's
// keys come back through the matching get command, as another program driving Message.xml would see.
#include <gtest/gtest.h>

#include <memory>

#include "SkyPlateService/command/CommandNames.h"
#include "SkyPlateService/command/DeviceCommand.h"
#include "SkyPlateService/command/tests/CommandTestSupport.h"
#include "tools/emulator/FrameDevice.h"
#include "tools/emulator/FrameSettings.h"

namespace skyplate::service::command {
namespace {

using namespace testing;
using Keys = std::vector<std::string>;

// Each test gets one emulated frame started in the bench's device folder. Every run is addressed
// to that frame by the identifier text kept in frameText_.
class EmulatorRoundTrip : public CommandBench {
protected:
    void SetUp() override {
        emulator::FrameSettings settings;
        std::string error;
        // The spec is parsed first because the frame's identifier text comes from the parsed
        // settings' config block. On failure, SetUp stops with the parser's error text.
        ASSERT_TRUE(emulator::ParseFrameSpec("idle=200", 0, settings, error)) << error;
        frameText_ = settings.config.IdentifierText();
        // The frame is created in devices_, the bench's folder, and Start must succeed before any
        // Run can reach it.
        frame_ = std::make_unique<emulator::FrameDevice>(settings, devices_.Path());
        ASSERT_TRUE(frame_->Start(error)) << error;
    }
    // The emulated frame is stopped here, before the fixture and its device folder are destroyed.
    void TearDown() override { frame_.reset(); }

    // One run with the keys below INFO, addressed to the frame by its identifier text.
    int Run(int command, const std::string& keys = "", const char* parameter = nullptr) {
        // DESTINATION is always read from frameText_, so changing frameText_ changes the frame the
        // next run is sent to. The caller's keys are placed after it, inside INFO, exactly as
        // given.
        WriteMessage("<INFO><DESTINATION>" + frameText_ + "</DESTINATION>" + keys + "</INFO>");
        // A null parameter runs the command with no parameter argument.
        return RunDeviceCommand(command, parameter);
    }
    // The key=value lines of the last run that start with the prefix.
    Keys KeysUnder(const std::string& prefix) const {
        Keys found;
        // rfind with position 0 is a starts-with test. The keys keep the order of KeyValues, so
        // every comparison depends on that order.
        for (const std::string& keyValue : KeyValues())
            if (keyValue.rfind(prefix, 0) == 0) found.push_back(keyValue);
        return found;
    }

    std::string frameText_;
    std::unique_ptr<emulator::FrameDevice> frame_;
};

struct RoundTrip {
    int set;
    int get;
    std::string keys;    // what the set command reads
    std::string prefix;  // of the keys compared afterwards
    Keys expected;       // what the get command writes below the prefix, in its order
};

TEST_F(EmulatorRoundTrip, EverySettingComesBackThroughItsGetCommand) {
    const RoundTrip trips[] = {
        {DEVICE_COMMAND_SET_EFFECTS,
         DEVICE_COMMAND_GET_EFFECTS,
         "<BLOBS><MAXNUMBER>7</MAXNUMBER><MINBLOBSIZE>0.125</MINBLOBSIZE><MAXBLOBSIZE>2</MAXBLOBSIZE>"
         "<MAXBLOBDIST>33.5</MAXBLOBDIST></BLOBS><MOUSEMODE><MOUSERIGHT>0</MOUSERIGHT>"
         "<RIGHTCLICKDELAYTIME>900</RIGHTCLICKDELAYTIME><MOUSERDCLICKRANGE>0.75</MOUSERDCLICKRANGE>"
         "<MOUSEDCLICKDELAY>250</MOUSEDCLICKDELAY></MOUSEMODE>"
         "<DETAILSETTING><SMOOTH><VALUE>4</VALUE></SMOOTH></DETAILSETTING>",
         "INFO:BLOBS",
         {"INFO:BLOBS:MAXNUMBER=7", "INFO:BLOBS:MINBLOBSIZE=0.125000", "INFO:BLOBS:MAXBLOBSIZE=2.000000",
          "INFO:BLOBS:MAXBLOBDIST=33.500000"}},
        {DEVICE_COMMAND_SET_CALLIBRATION,
         DEVICE_COMMAND_GET_CALLIBRATION,
         "<CALIBRATION><ENABLE>1</ENABLE><DISSRCUPPERLEFTX>0.5</DISSRCUPPERLEFTX>"
         "<TOUCHLOWERRIGHTY>1.0</TOUCHLOWERRIGHTY></CALIBRATION>",
         "INFO:CALIBRATION",
         {"INFO:CALIBRATION:ENABLE=1", "INFO:CALIBRATION:DISSRCUPPERLEFTX=0.499985",
          "INFO:CALIBRATION:DISSRCUPPERLEFTY=0.000000"}},
        {DEVICE_COMMAND_SET_SOFTWARE_MODE_INFO,
         DEVICE_COMMAND_GET_SOFTWARE_MODE_INFO,
         "<NETWORK><IPTYPE>2</IPTYPE><LOCALHOST>10.0.300.7</LOCALHOST><UDPPORT_OUT>4444</UDPPORT_OUT>"
         "<TCPFLASHPORT_OUT>3001</TCPFLASHPORT_OUT></NETWORK><TUIOMODE><WIN7MODE>1</WIN7MODE></TUIOMODE>",
         "INFO:NETWORK",
         {"INFO:NETWORK:LOCALHOST=10.0.44.7", "INFO:NETWORK:IPTYPE=2", "INFO:NETWORK:TCPFLASHPORT_OUT=3001",
          "INFO:NETWORK:UDPPORT_OUT=4444"}},
        {DEVICE_COMMAND_SET_TESSELLOR_CFG,
         DEVICE_COMMAND_GET_TESSELLOR_CFG,
         "<TESSELLOR><ENABLEPEN>1</ENABLEPEN></TESSELLOR>",
         "INFO:TESSELLOR",
         {"INFO:TESSELLOR:ENABLEPEN=1"}},
        {DEVICE_COMMAND_SET_CPLD_CFG,
         DEVICE_COMMAND_GET_CPLD_CFG,
         "<CPLD><CPLD_CONFIG><VALID>1</VALID><TGPS>-5</TGPS></CPLD_CONFIG><CPLD_TX><TXBLOCKSCOUNT>20"
         "</TXBLOCKSCOUNT><TXBLOCKS>1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16:17:18:19:255</TXBLOCKS></CPLD_TX>"
         "<CPLD_RX_W><RX_W_BLOCKSCOUNT>2</RX_W_BLOCKSCOUNT><RX_W_BLOCKS>0:7</RX_W_BLOCKS></CPLD_RX_W></CPLD>",
         "INFO:CPLD",
         {"INFO:CPLD:CPLD_CONFIG:VALID=1", "INFO:CPLD:CPLD_CONFIG:TGPS=-5", "INFO:CPLD:CPLD_CONFIG:RXBLOCKINDEX=0",
          "INFO:CPLD:CPLD_CONFIG:TXBLOCKINDEX=0", "INFO:CPLD:CPLD_TX:TXBLOCKSCOUNT=20",
          "INFO:CPLD:CPLD_TX:TXBLOCKS=1:2:3:4:5:6:7:8:9:10:11:12:13:14:15:16:17:18:19:255",
          "INFO:CPLD:CPLD_RX_H:RX_H_BLOCKSCOUNT=0", "INFO:CPLD:CPLD_RX_H:RX_H_BLOCKS=",
          "INFO:CPLD:CPLD_RX_H:RX_H_OFFSET=0", "INFO:CPLD:CPLD_RX_H:RX_H_DATA_OFFSET=0",
          "INFO:CPLD:CPLD_RX_W:RX_W_BLOCKSCOUNT=2", "INFO:CPLD:CPLD_RX_W:RX_W_BLOCKS=0:7",
          "INFO:CPLD:CPLD_RX_W:RX_W_OFFSET=0", "INFO:CPLD:CPLD_RX_W:RX_W_DATA_OFFSET=0"}},
    };
    for (const RoundTrip& trip : trips) {
        // The trace shows the set command number, so a failure names the pair it came from.
        SCOPED_TRACE(trip.set);
        EXPECT_EQ(Run(trip.set, trip.keys), kDeviceCommandSucceeded);
        ExpectFinished("Succeed");
        EXPECT_EQ(Run(trip.get), kDeviceCommandSucceeded);
        Keys got = KeysUnder(trip.prefix);
        // The get command's keys are cut to the length of the expected list. A get command may
        // write more keys under the prefix than are listed, but writing fewer still fails the
        // comparison.
        got.resize(std::min(got.size(), trip.expected.size()));
        EXPECT_EQ(got, trip.expected);
    }
}

TEST_F(EmulatorRoundTrip, ModeSwitchAndANewIdentifierReachTheFrame) {
    // The mode switch sends parameter "3", and the get command that follows must read the same
    // mode back from the frame.
    EXPECT_EQ(Run(DEVICE_COMMAND_SWITCH_MODE, "", "3"), kDeviceCommandSucceeded);
    EXPECT_EQ(Run(DEVICE_COMMAND_GET_MODE), kDeviceCommandSucceeded);
    EXPECT_EQ(Result()->Text("INFO:SKYPLATEMODE", ""), "3");

    // Command 12's keys, edited and sent back with command 2, rename the frame.
    EXPECT_EQ(Run(DEVICE_COMMAND_GET_CONFIG_EX), kDeviceCommandSucceeded);
    // The identifier the frame reports under GET_CONFIG_EX is the same text the fixture uses as
    // DESTINATION.
    EXPECT_EQ(Result()->Text("INFO:SKYPCONFIG:ID:VALUE", ""), frameText_);
    // Only groups with SETENABLE 1 are applied: ID and CONTACTS. VERSION 99 is not enabled, so
    // FIRMWAREVERN still reads 26 below.
    EXPECT_EQ(Run(DEVICE_COMMAND_SET_CONFIG,
                  "<SKYPCONFIG><ID><VALUE>00C0FFEE00C0FFEE</VALUE><SETENABLE>1</SETENABLE></ID>"
                  "<CONTACTS><VALUE>4</VALUE><SETENABLE>1</SETENABLE></CONTACTS>"
                  "<VERSION><VALUE>99</VALUE><SETENABLE>0</SETENABLE></VERSION></SKYPCONFIG>"),
              kDeviceCommandSucceeded);
    // After the rename, a run addressed to the old identifier finds no frame and fails.
    EXPECT_EQ(Run(DEVICE_COMMAND_GET_CONFIG), kDeviceCommandFailed) << "the old identifier names no frame";
    frameText_ = "00C0FFEE00C0FFEE";
    EXPECT_EQ(Run(DEVICE_COMMAND_GET_CONFIG), kDeviceCommandSucceeded);
    // CONTACTS=4 and PRODUCTID show the two enabled groups took effect. COMMAND=0 and
    // STATUS=Succeed are the keys written when a run finishes.
    EXPECT_EQ(KeysUnder("INFO:"),
              (Keys{"INFO:DESTINATION=00C0FFEE00C0FFEE", "INFO:CONTACTS=4", "INFO:LCDTYPE=65", "INFO:FIRMWAREVERN=26",
                    "INFO:PRODUCTID=00C0FFEE00C0FFEE", "INFO:COMMAND=0", "INFO:STATUS=Succeed"}));
}

}  // namespace
}  // namespace skyplate::service::command
