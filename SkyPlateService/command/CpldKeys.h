#pragma once
// The CPLD items of the frame's non-volatile memory (items 3 to 6) in Message.xml, for commands 18 and 19.
// Block lists are written as their n byte values in decimal joined by ":" ("3:4:5"), with n at most 20.
#include "SkyPlateService/command/MessageFile.h"
#include "SkyPlateService/device/protocol/NvmItems.h"

namespace skyplate::service::command {

// One area per item; each starts zero.
struct CpldAreas {
    protocol::CpldConfigItem config;  // item 3
    protocol::CpldRxItem rxH;         // item 4
    protocol::CpldRxItem rxW;         // item 5
    protocol::CpldTxItem tx;          // item 6
};

// Fills the areas from the keys. False (logged) when a block list does not hold exactly as many numbers
// as its count key, or more than 20: nothing may then be sent to the frame.
bool ReadCpldKeys(const MessageFile& message, CpldAreas& areas);

// Writes item 3's keys, the TX count and list, then count, list, offset and data offset of RX_H and RX_W.
// False, with nothing written, when an area's count is above 20: its list cannot be written.
bool WriteCpldKeys(MessageFile& message, const CpldAreas& areas);

}  // namespace skyplate::service::command
