#pragma once
// The configuration block (PACKET_IDEN_GET_CONFIG / _SET_CONFIG) in Message.xml: the short keys of
// command 3, and the full "INFO:SKYPCONFIG" keys that command 12 writes and command 2 reads.
#include "SkyPlateService/command/MessageFile.h"
#include "SkyPlateService/device/protocol/ConfigBlock.h"

namespace skyplate::service::command {

// "INFO:CONTACTS", "INFO:LCDTYPE", "INFO:FIRMWAREVERN", "INFO:PRODUCTID", in this order.
void WriteShortConfigKeys(MessageFile& message, const protocol::ConfigBlock& block);

// Every group's value keys and its enable key as 0: identifier, version, contacts, module type.
void WriteFullConfigKeys(MessageFile& message, const protocol::ConfigBlock& block);

// Clears the set mask, then takes every group whose enable key is nonzero into the block and sets its
// mask bit. The identifier group is taken only with a value of exactly 16 characters; a pair in it that
// is not hexadecimal becomes the byte 0 (logged). Groups that are not enabled keep the frame's values.
void ApplyFullConfigKeys(const MessageFile& message, protocol::ConfigBlock& block);

}  // namespace skyplate::service::command
