#include "SkyPlateService/command/SettingsKeys.h"

#include "SkyPlateService/command/MessageText.h"

namespace skyplate::service::command {

using protocol::CalibrationBlock;
using protocol::EffectsBlock;
using protocol::SoftwareModeBlock;

namespace {

constexpr float kCornerFullRange = 32767.0f;

// The corners in the order their keys are written, with the names the keys carry.
struct CornerKeys {
    CalibrationBlock::Corner corner;
    const char* touchX;
    const char* touchY;
    const char* displayX;
    const char* displayY;
};
constexpr CornerKeys kCornerKeys[] = {
    {CalibrationBlock::UPPER_LEFT, "INFO:CALIBRATION:TOUCHUPPERLEFTX", "INFO:CALIBRATION:TOUCHUPPERLEFTY",
     "INFO:CALIBRATION:DISSRCUPPERLEFTX", "INFO:CALIBRATION:DISSRCUPPERLEFTY"},
    {CalibrationBlock::LOWER_LEFT, "INFO:CALIBRATION:TOUCHLOWERLEFTX", "INFO:CALIBRATION:TOUCHLOWERLEFTY",
     "INFO:CALIBRATION:DISSRCLOWERLEFTX", "INFO:CALIBRATION:DISSRCLOWERLEFTY"},
    {CalibrationBlock::LOWER_RIGHT, "INFO:CALIBRATION:TOUCHLOWERRIGHTX", "INFO:CALIBRATION:TOUCHLOWERRIGHTY",
     "INFO:CALIBRATION:DISSRCLOWERRIGHTX", "INFO:CALIBRATION:DISSRCLOWERRIGHTY"},
    {CalibrationBlock::UPPER_RIGHT, "INFO:CALIBRATION:TOUCHUPPERRIGHTX", "INFO:CALIBRATION:TOUCHUPPERRIGHTY",
     "INFO:CALIBRATION:DISSRCUPPERRIGHTX", "INFO:CALIBRATION:DISSRCUPPERRIGHTY"},
};

}  // namespace

EffectsBlock ReadEffectsKeys(const MessageFile& message) {
    EffectsBlock block;
    block.maxBlobs = message.Int("INFO:BLOBS:MAXNUMBER");
    block.minBlobSize = message.Real("INFO:BLOBS:MINBLOBSIZE");
    block.maxBlobSize = message.Real("INFO:BLOBS:MAXBLOBSIZE");
    block.maxBlobDistance = message.Real("INFO:BLOBS:MAXBLOBDIST");
    block.rightClick = message.Int("INFO:MOUSEMODE:MOUSERIGHT");
    block.rightClickDelay = message.Int("INFO:MOUSEMODE:RIGHTCLICKDELAYTIME");
    block.rightClickRange = message.Real("INFO:MOUSEMODE:MOUSERDCLICKRANGE");
    block.doubleClickDelay = message.Int("INFO:MOUSEMODE:MOUSEDCLICKDELAY");
    block.smooth = message.Int("INFO:DETAILSETTING:SMOOTH:VALUE");
    return block;
}

void WriteEffectsKeys(MessageFile& message, const EffectsBlock& block) {
    message.SetInt("INFO:BLOBS:MAXNUMBER", block.maxBlobs);
    message.SetReal("INFO:BLOBS:MINBLOBSIZE", block.minBlobSize);
    message.SetReal("INFO:BLOBS:MAXBLOBSIZE", block.maxBlobSize);
    message.SetReal("INFO:BLOBS:MAXBLOBDIST", block.maxBlobDistance);
    message.SetInt("INFO:MOUSEMODE:MOUSERIGHT", block.rightClick);
    message.SetInt("INFO:MOUSEMODE:RIGHTCLICKDELAYTIME", block.rightClickDelay);
    message.SetReal("INFO:MOUSEMODE:MOUSERDCLICKRANGE", block.rightClickRange);
    message.SetInt("INFO:MOUSEMODE:MOUSEDCLICKDELAY", block.doubleClickDelay);
    message.SetInt("INFO:DETAILSETTING:SMOOTH:VALUE", block.smooth);
}

uint16_t CornerValue(float fraction) {
    float value = fraction * kCornerFullRange;
    if (!(value > 0.0f)) return 0;  // also NaN
    if (value >= kCornerFullRange) return static_cast<uint16_t>(kCornerFullRange);
    return static_cast<uint16_t>(value);
}

float CornerFraction(uint16_t value) { return value / kCornerFullRange; }

CalibrationBlock ReadCalibrationKeys(const MessageFile& message) {
    CalibrationBlock block;
    block.enable = message.Int("INFO:CALIBRATION:ENABLE");
    for (const CornerKeys& keys : kCornerKeys) {
        CalibrationBlock::Point& point = block.corners[keys.corner];
        point.touchX = CornerValue(message.Real(keys.touchX));
        point.touchY = CornerValue(message.Real(keys.touchY));
        point.displayX = CornerValue(message.Real(keys.displayX));
        point.displayY = CornerValue(message.Real(keys.displayY));
    }
    return block;
}

void WriteCalibrationKeys(MessageFile& message, const CalibrationBlock& block) {
    message.SetInt("INFO:CALIBRATION:ENABLE", block.enable);
    for (const CornerKeys& keys : kCornerKeys) {
        message.SetReal(keys.displayX, CornerFraction(block.corners[keys.corner].displayX));
        message.SetReal(keys.displayY, CornerFraction(block.corners[keys.corner].displayY));
    }
    for (const CornerKeys& keys : kCornerKeys) {
        message.SetReal(keys.touchX, CornerFraction(block.corners[keys.corner].touchX));
        message.SetReal(keys.touchY, CornerFraction(block.corners[keys.corner].touchY));
    }
}

SoftwareModeBlock ReadSoftwareModeKeys(const MessageFile& message) {
    SoftwareModeBlock block;  // bytes 5 and 6 stay 0
    block.ipType = message.Byte("INFO:NETWORK:IPTYPE");
    block.ipAddress = ParseDottedAddress(message.Text("INFO:NETWORK:LOCALHOST", "0"));
    block.udpPort = message.Int("INFO:NETWORK:UDPPORT_OUT");
    block.tcpPort = message.Int("INFO:NETWORK:TCPFLASHPORT_OUT");
    block.tuioTcpMode = message.Int("INFO:TUIOMODE:TCPMODE");
    block.tuioUdpMode = message.Int("INFO:TUIOMODE:UDPMODE");
    block.mouseEnabled = message.Int("INFO:MOUSEMODE:MOUSESIMULATOR");
    block.win7Mode = message.Int("INFO:TUIOMODE:WIN7MODE");
    return block;
}

void WriteSoftwareModeKeys(MessageFile& message, const SoftwareModeBlock& block) {
    message.SetText("INFO:NETWORK:LOCALHOST", DottedAddressText(block.ipAddress));
    message.SetInt("INFO:MOUSEMODE:MOUSESIMULATOR", block.mouseEnabled);
    message.SetInt("INFO:TUIOMODE:WIN7MODE", block.win7Mode);
    message.SetInt("INFO:TUIOMODE:UDPMODE", block.tuioUdpMode);
    message.SetInt("INFO:TUIOMODE:TCPMODE", block.tuioTcpMode);
    message.SetInt("INFO:NETWORK:IPTYPE", block.ipType);
    message.SetInt("INFO:NETWORK:TCPFLASHPORT_OUT", block.tcpPort);
    message.SetInt("INFO:NETWORK:UDPPORT_OUT", block.udpPort);
}

}  // namespace skyplate::service::command
