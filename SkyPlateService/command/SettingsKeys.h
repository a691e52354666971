#pragma once
// The frame's settings blocks in Message.xml: effects (commands 8 and 9), calibration corners (10 and 11)
// and the software mode block (13 and 14). Read* fill a block from the keys, missing keys giving 0;
// Write* write every key of the block in the order a new file lists them.
#include "SkyPlateService/command/MessageFile.h"
#include "SkyPlateService/device/protocol/CalibrationBlock.h"
#include "SkyPlateService/device/protocol/EffectsBlock.h"
#include "SkyPlateService/device/protocol/SoftwareModeBlock.h"

namespace skyplate::service::command {

protocol::EffectsBlock ReadEffectsKeys(const MessageFile& message);
void WriteEffectsKeys(MessageFile& message, const protocol::EffectsBlock& block);

// A corner key holds the fraction value / 32767. A fraction is stored as fraction x 32767 computed in
// float and truncated, held to 0..32767 (the full range) so that no key can overflow the 16-bit field.
uint16_t CornerValue(float fraction);
float CornerFraction(uint16_t value);
protocol::CalibrationBlock ReadCalibrationKeys(const MessageFile& message);
// "INFO:CALIBRATION:ENABLE", the display keys, then the touch keys, each in the corner order upper left,
// lower left, lower right, upper right.
void WriteCalibrationKeys(MessageFile& message, const protocol::CalibrationBlock& block);

// "INFO:NETWORK:LOCALHOST" is read as up to four dotted decimal numbers (fallback "0"); bytes 5 and 6
// are sent as 0.
protocol::SoftwareModeBlock ReadSoftwareModeKeys(const MessageFile& message);
void WriteSoftwareModeKeys(MessageFile& message, const protocol::SoftwareModeBlock& block);

}  // namespace skyplate::service::command
