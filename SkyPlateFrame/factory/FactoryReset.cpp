/*
 * Puts a frame back to factory settings through a read, change and write sequence. ReadBlocks and
 * WriteBlocks chain their requests with &&, so the first failure skips the rest. The blocks are
 * the caller's references, so values that were read, and the factory values, stay in the caller's
 * storage even when a later write fails.
 */
#include "SkyPlateFrame/factory/FactoryReset.h"

#include "Protocol/NvmItems.h"
#include "Protocol/PacketIdentifiers.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::frame {

using namespace skyplate::protocol;

namespace {

constexpr uint8_t kFactoryIpType = 1;
constexpr std::array<uint8_t, 4> kFactoryAddress{127, 0, 0, 0};
constexpr int32_t kFactoryUdpPort = 3333;
constexpr int32_t kFactoryTcpPort = 3000;

bool ReadBlocks(const RequestSender& send, const FactoryBlocks& blocks) {
    // A failed software-mode read skips the effects and calibration reads. Blocks read before the
    // failure keep their new contents.
    return ReadBlock(send, PACKET_IDEN_GET_SOFTWARE_MODE_INFO, blocks.softwareMode) &&
           ReadBlock(send, PACKET_IDEN_GET_EFFECTS, blocks.effects) &&
           ReadBlock(send, PACKET_IDEN_GET_CALIBRATION, blocks.calibration);
}

bool WriteBlocks(const RequestSender& send, const FactoryBlocks& blocks) {
    return WriteBlock(send, PACKET_IDEN_SET_SOFTWARE_MODE_INFO, blocks.softwareMode) &&
           WriteBlock(send, PACKET_IDEN_SET_EFFECTS, blocks.effects) &&
           WriteBlock(send, PACKET_IDEN_SET_CALIBRATION, blocks.calibration) &&
           WriteNvmItem(send, NvmItemRecord::ForWrite(NVM_INDEX_CALIBRATION, PointCalibrationItem{}));
}

}  // namespace

void ApplyFactorySoftwareMode(SoftwareModeBlock& block) {
    block.ipType = kFactoryIpType;
    block.ipAddress = kFactoryAddress;
    block.udpPort = kFactoryUdpPort;
    block.tcpPort = kFactoryTcpPort;
    block.tuioTcpMode = 1;
    block.tuioUdpMode = 1;
    // Only when both touch modes are off: mouse 0 and win7 0 gives win7 1, while mouse 1 and win7
    // 0 stays as read.
    if (block.mouseEnabled == 0 && block.win7Mode == 0) block.win7Mode = 1;
}

void ApplyFactoryEffects(EffectsBlock& block) {
    block.maxBlobs = 0;
    block.minBlobSize = 0.0f;
    block.maxBlobSize = 0.0f;
    block.maxBlobDistance = 0.05f;
    block.rightClick = 1;
    block.rightClickDelay = 2000;
    block.rightClickRange = 0.3f;
    block.doubleClickDelay = 500;
    block.smooth = 1;
}

void ApplyFactoryCalibration(CalibrationBlock& block) { block.enable = 0; }

bool RunFactoryReset(const RequestSender& send, const FactoryBlocks& blocks) {
    if (!ReadBlocks(send, blocks)) {
        ZEL_EXCEPTION_ERR(L"Get response failed! ");
        return false;
    }
    ApplyFactorySoftwareMode(blocks.softwareMode);
    ApplyFactoryEffects(blocks.effects);
    ApplyFactoryCalibration(blocks.calibration);

    WriteNvmItem(send, NvmItemRecord::ForWrite(NVM_INDEX_PEN_CFG, PenConfigItem{}));
    if (!WriteBlocks(send, blocks)) {
        ZEL_EXCEPTION_ERR(L"Get response failed! ");
        return false;
    }
    // Reached only after every checked write succeeded.
    SendConfigurationEvent(send);
    return true;
}

}  // namespace skyplate::frame
