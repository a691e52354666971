/*
 * Converts between a ConfigBlock and the Message.xml configuration keys. The two Write functions
 * fill keys from a block the frame returned. ApplyFullConfigKeys goes the other way: it copies
 * only the groups whose SETENABLE key is nonzero into the block and records each one in setMask.
 * kLedKeys is used for both writing and reading, so both walk the six module type fields in the
 * same order.
 */
#include "SkyPlateService/command/ConfigKeys.h"

#include "SkyPlateService/command/MessageText.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::command {

using protocol::ConfigBlock;

namespace {

// The six LED fields of the module type group, in the order their keys are written.
struct LedKey {
    const char* key;
    // A pointer to a member of ConfigBlock, used as block.*led.field both to read a value and to
    // assign one.
    int32_t ConfigBlock::*field;
};
constexpr LedKey kLedKeys[] = {
    {"INFO:SKYPCONFIG:MODULETYPE:LEDX", &ConfigBlock::ledX},
    {"INFO:SKYPCONFIG:MODULETYPE:LEDY", &ConfigBlock::ledY},
    {"INFO:SKYPCONFIG:MODULETYPE:LEDLINEX", &ConfigBlock::lineX},
    {"INFO:SKYPCONFIG:MODULETYPE:LEDLINEY", &ConfigBlock::lineY},
    {"INFO:SKYPCONFIG:MODULETYPE:LEDGAPX", &ConfigBlock::ledGapX},
    {"INFO:SKYPCONFIG:MODULETYPE:LEDGAPY", &ConfigBlock::ledGapY},
};

void ApplyIdentifier(const MessageFile& message, ConfigBlock& block) {
    // A missing key reads as "0", which is not 16 characters. It is therefore refused like any
    // short value, and neither the identifier nor its mask bit changes.
    std::string text = message.Text("INFO:SKYPCONFIG:ID:VALUE", "0");
    int badPairs = 0;
    if (!ParseIdentifierText(text, block.identifier, badPairs)) {
        ZEL_EXCEPTION(L"Identifier value [%s] is not 16 characters long, the identifier is left as it is",
                      text.c_str());
        return;
    }
    // A value with bad pairs is still taken: those bytes go out as 0 and the group counts as set.
    if (badPairs > 0)
        ZEL_EXCEPTION(L"Identifier value [%s] has %d pairs that are not hexadecimal, each is sent as 0",
                      text.c_str(), badPairs);
    // The bit is set only after a successful parse, so a refused identifier leaves the group out
    // of the set request.
    block.setMask |= ConfigBlock::kSetIdentifier;
}

}  // namespace

void WriteShortConfigKeys(MessageFile& message, const ConfigBlock& block) {
    message.SetInt("INFO:CONTACTS", block.contacts);
    message.SetInt("INFO:LCDTYPE", block.lcdSize);
    message.SetInt("INFO:FIRMWAREVERN", block.firmwareVersion);
    message.SetText("INFO:PRODUCTID", block.IdentifierText());
}

void WriteFullConfigKeys(MessageFile& message, const ConfigBlock& block) {
    message.SetText("INFO:SKYPCONFIG:ID:VALUE", block.IdentifierText());
    // Each enable key is written as 0, so a file from command 12 that is passed back to command 2
    // without edits enables no group.
    message.SetInt("INFO:SKYPCONFIG:ID:SETENABLE", 0);
    message.SetInt("INFO:SKYPCONFIG:VERSION:VALUE", block.firmwareVersion);
    message.SetInt("INFO:SKYPCONFIG:VERSION:SETENABLE", 0);
    message.SetInt("INFO:SKYPCONFIG:CONTACTS:VALUE", block.contacts);
    message.SetInt("INFO:SKYPCONFIG:CONTACTS:SETENABLE", 0);
    message.SetInt("INFO:SKYPCONFIG:MODULETYPE:LEDSIZE", block.lcdSize);
    for (const LedKey& led : kLedKeys) message.SetInt(led.key, block.*led.field);
    message.SetInt("INFO:SKYPCONFIG:MODULETYPE:SETENABLE", 0);
}

void ApplyFullConfigKeys(const MessageFile& message, ConfigBlock& block) {
    // The block is a copy of the frame's own configuration, so clearing the mask first makes only
    // the groups enabled in this file count as changes.
    block.setMask = 0;
    if (message.Int("INFO:SKYPCONFIG:VERSION:SETENABLE") != 0) {
        block.firmwareVersion = message.Byte("INFO:SKYPCONFIG:VERSION:VALUE");
        block.setMask |= ConfigBlock::kSetVersion;
    }
    if (message.Int("INFO:SKYPCONFIG:ID:SETENABLE") != 0) ApplyIdentifier(message, block);
    if (message.Int("INFO:SKYPCONFIG:CONTACTS:SETENABLE") != 0) {
        block.contacts = message.Byte("INFO:SKYPCONFIG:CONTACTS:VALUE");
        block.setMask |= ConfigBlock::kSetContacts;
    }
    if (message.Int("INFO:SKYPCONFIG:MODULETYPE:SETENABLE") != 0) {
        // One enable key covers the LED size and all six LED fields. They are taken together or
        // not at all.
        block.lcdSize = message.Byte("INFO:SKYPCONFIG:MODULETYPE:LEDSIZE");
        for (const LedKey& led : kLedKeys) block.*led.field = message.Int(led.key);
        block.setMask |= ConfigBlock::kSetLeds;
    }
}

}  // namespace skyplate::service::command
