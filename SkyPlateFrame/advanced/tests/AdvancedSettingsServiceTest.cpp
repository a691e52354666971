// The advanced settings' reads and writes through the running service to an emulated frame: what the
// frame held shows as slider positions, what the controls say arrives in the frame's blocks.
#include <gtest/gtest.h>

#include "Protocol/NvmItems.h"
#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateFrame/advanced/AdvancedSettings.h"
#include "SkyPlateFrame/requests/tests/EmulatorRequests.h"
#include "tests/integration/ServiceFixture.h"

namespace skyplate::frame {
namespace {

using namespace skyplate::protocol;
using namespace skyplate::tests;
using integration::FrameIdentifier;
using testing::WrittenBlocks;

class AdvancedSettingsService : public integration::ServiceWithFrames {};

TEST_F(AdvancedSettingsService, ReadsShowTheFramesValuesAndWritesReachTheFrame) {
    // A frame whose pen item was never written, with a right-click delay of 2 s, a range of 0.3 and
    // only TUIO over UDP on.
    ASSERT_NO_FATAL_FAILURE(
        StartAll({"preset=E65-7,rclickdelay=2000,rclickrange=0.3,dclickdelay=600,smooth=2,tuiotcp=0,nvm2=absent"}));
    ASSERT_TRUE(testing::SelectWhenAccessible(FrameIdentifier(0)));
    Emulate("sent clear");

    AdvancedSettings settings(RpcSender());
    ASSERT_TRUE(settings.ReadSettings());
    AdvancedControls controls = settings.Controls();
    EXPECT_EQ(controls.rightClickDuration, 20);
    EXPECT_EQ(controls.doubleClickSpeed, 6);
    EXPECT_EQ(controls.clickRange, 3);
    EXPECT_EQ(controls.smooth, 2);
    EXPECT_TRUE(controls.rightClickSimulation);
    EXPECT_TRUE(controls.tuioSupport);
    EXPECT_FALSE(controls.penpointRecognizer);
    const auto penWrites = WrittenBlocks<NvmItemRecord>(*emulator_, PACKET_IDEN_WRITE_NVM);
    ASSERT_EQ(penWrites.size(), 1u) << "opening writes the missing pen item";
    EXPECT_EQ(penWrites[0].item, uint32_t{NVM_INDEX_PEN_CFG});
    EXPECT_EQ(penWrites[0].DataAs<PenConfigItem>()->penEnable, 0u);
    EXPECT_TRUE(WrittenBlocks<EffectsBlock>(*emulator_, PACKET_IDEN_SET_EFFECTS).empty());

    controls.rightClickDuration = 32;
    controls.tuioSupport = false;
    settings.WriteSettings(controls);
    const auto effects = WrittenBlocks<EffectsBlock>(*emulator_, PACKET_IDEN_SET_EFFECTS);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].rightClickDelay, 3200);
    EXPECT_EQ(effects[0].rightClickRange, 0.3f) << "3 goes back as 0.3";
    EXPECT_EQ(effects[0].doubleClickDelay, 600);
    EXPECT_EQ(effects[0].maxBlobs, 0);
    EXPECT_EQ(effects[0].minBlobSize, 0.0f);
    EXPECT_EQ(effects[0].maxBlobSize, 0.0f);
    EXPECT_EQ(effects[0].maxBlobDistance, 0.05f);
    auto modes = WrittenBlocks<SoftwareModeBlock>(*emulator_, PACKET_IDEN_SET_SOFTWARE_MODE_INFO);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].tuioTcpMode, 0);
    EXPECT_EQ(modes[0].tuioUdpMode, 0);
    EXPECT_EQ(modes[0].udpPort, 3333) << "the rest of the block goes back as read";
    EXPECT_EQ(modes[0].win7Mode, 1);

    controls.tuioSupport = true;
    settings.WriteSettings(controls);
    modes = WrittenBlocks<SoftwareModeBlock>(*emulator_, PACKET_IDEN_SET_SOFTWARE_MODE_INFO);
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[1].tuioTcpMode, 1);
    EXPECT_EQ(modes[1].tuioUdpMode, 1);
}

}  // namespace
}  // namespace skyplate::frame
