#include "SkyPlateService/command/FrameCommands.h"

#include <algorithm>

#include "Protocol/InfoBlock.h"
#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/command/CommandNames.h"
#include "SkyPlateService/command/FrameLink.h"
#include "SkyPlateService/command/MessageText.h"
#include "SkyPlateService/command/SettingsKeys.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::command {

using namespace protocol;

namespace {

bool SetConfig(CommandRun& run) {
    ConfigBlock block = run.config;
    ApplyFullConfigKeys(run.message, block);
    uint8_t reply = 0;
    if (SendBlock(run.server, PACKET_IDEN_SET_CONFIG, block, reply) && reply != 0) return true;
    ZEL_DEBUG(L"DEVICE_COMMAND_SET_CONFIG failed! ");
    return false;
}

bool GetConfig(CommandRun& run) {
    std::optional<ConfigBlock> block = AskBlock<ConfigBlock>(run.server, PACKET_IDEN_GET_CONFIG);
    if (!block) {
        ZEL_DEBUG(L"DEVICE_COMMAND_GET_CONFIG failed! ");
        return false;
    }
    WriteKeys<ShortConfigKeys>(run.message, *block);
    return true;
}

bool GetInfo(CommandRun& run) {
    std::optional<InfoBlock> block = AskBlock<InfoBlock>(run.server, PACKET_IDEN_GET_INFO);
    if (!block) {
        ZEL_DEBUG(L"DEVICE_COMMAND_GET_INFO failed! ");
        return false;
    }
    WriteKeys<InfoKeys>(run.message, *block);
    return true;
}

bool GetMode(CommandRun& run) {
    uint8_t mode = 0;
    if (Ask(run.server, PACKET_IDEN_GET_MODE, nullptr, 0, &mode, 1)) {
        run.message.SetInt(kFrameModeKey, mode);
        return true;
    }
    ZEL_EXCEPTION_ERR(L"DEVICE_COMMAND_GET_MODE failed! ");
    run.message.SetInt(kFrameModeKey, 0);
    return false;
}

bool SwitchMode(CommandRun& run) {
    // The frame gets the mode's low 8 bits; a parameter that is no 32-bit number, or whose byte would be
    // mode 0, is refused like mode 0 itself rather than saturated or wrapped into it.
    std::optional<int32_t> mode = StrictDecimalValue(run.parameter);
    const uint8_t request = static_cast<uint8_t>(mode.value_or(0));
    if (request == 0) {  // also an empty parameter: nothing is sent
        ZEL_EXCEPTION_ERR(L"Unsupported! ");
        return false;
    }
    uint8_t current = 0;
    if (!Ask(run.server, PACKET_IDEN_SWITCH_MODE, &request, 1, &current, 1)) {
        ZEL_EXCEPTION_ERR(L"DEVICE_COMMAND_SWITCHMODE failed! ");
        return false;
    }
    ZEL_EXCEPTION_ERR(L"DEVICE_COMMAND_SWITCHMODE succeed! Current mode:%d ", current);
    run.message.SetInt(kFrameModeKey, current);
    return true;
}

bool SetEffects(CommandRun& run) {
    uint8_t reply = 0;
    EffectsBlock block;
    ReadKeys<EffectsKeys>(run.message, block);
    if (SendBlock(run.server, PACKET_IDEN_SET_EFFECTS, block, reply) && reply != 0) return true;
    ZEL_DEBUG(L"DEVICE_COMMAND_SETEFFECTS failed! ");
    return false;
}

bool GetEffects(CommandRun& run) {
    std::optional<EffectsBlock> block = AskBlock<EffectsBlock>(run.server, PACKET_IDEN_GET_EFFECTS);
    if (!block) {
        ZEL_DEBUG(L"PACKET_IDEN_GET_EFFECTS failed! ");
        return false;
    }
    WriteKeys<EffectsKeys>(run.message, *block);
    return true;
}

bool SetCalibration(CommandRun& run) {
    uint8_t reply = 0;
    CalibrationBlock block;
    ReadKeys<CalibrationKeys>(run.message, block);
    if (SendBlock(run.server, PACKET_IDEN_SET_CALIBRATION, block, reply)) return true;
    ZEL_DEBUG(L"DEVICE_COMMAND_SETCALIBRATION failed! ");
    return false;
}

bool GetCalibration(CommandRun& run) {
    std::optional<CalibrationBlock> block = AskBlock<CalibrationBlock>(run.server, PACKET_IDEN_GET_CALIBRATION);
    if (!block) {
        ZEL_DEBUG(L"DEVICE_COMMAND_GETCALIBRATION failed! ");
        return false;
    }
    WriteKeys<CalibrationKeys>(run.message, *block);
    return true;
}

bool GetConfigEx(CommandRun& run) {
    std::optional<ConfigBlock> block = AskBlock<ConfigBlock>(run.server, PACKET_IDEN_GET_CONFIG);
    if (!block) return false;  // nothing is logged for this one
    WriteKeys<FullConfigKeys>(run.message, *block);
    return true;
}

bool SetSoftwareMode(CommandRun& run) {
    uint8_t reply = 0;
    SoftwareModeBlock block;  // bytes 5 and 6 have no key and go out as 0
    ReadKeys<SoftwareModeKeys>(run.message, block);
    if (SendBlock(run.server, PACKET_IDEN_SET_SOFTWARE_MODE_INFO, block, reply)) return true;
    ZEL_DEBUG(L"DEVICE_COMMAND_SET_SOFTWARE_MODE_INFO failed! ");
    return false;
}

bool GetSoftwareMode(CommandRun& run) {
    std::optional<SoftwareModeBlock> block =
        AskBlock<SoftwareModeBlock>(run.server, PACKET_IDEN_GET_SOFTWARE_MODE_INFO);
    if (!block) {
        ZEL_DEBUG(L"DEVICE_COMMAND_GET_SOFTWARE_MODE_INFO failed! ");
        return false;
    }
    WriteKeys<SoftwareModeKeys>(run.message, *block);
    return true;
}

// Reads an NVM item through the run's record: only the item number is set, the rest of the record goes
// out as the previous answer left it, and the answer replaces the record.
bool ReadItem(CommandRun& run, uint32_t item) {
    run.record.item = item;
    auto bytes = EncodeBlock(run.record);
    auto answer = bytes;
    if (!Ask(run.server, PACKET_IDEN_READ_NVM, bytes.data(), bytes.size(), answer.data(), answer.size())) return false;
    run.record = *DecodeBlock<NvmItemRecord>(answer.data(), answer.size());
    return true;
}

// Writes an NVM item: item number, length 40, the tag and the item's bytes at the start of the record's
// data; data bytes beyond the item keep what the record held.
template <class Item>
bool WriteItem(CommandRun& run, uint32_t item, const Item& value) {
    run.record.item = item;
    run.record.length = NvmItemRecord::kWrittenLength;
    run.record.tag = NvmItemRecord::kTag;
    auto itemBytes = EncodeBlock(value);
    std::copy(itemBytes.begin(), itemBytes.end(), run.record.data.begin());
    auto bytes = EncodeBlock(run.record);
    uint8_t reply = 0;
    return Ask(run.server, PACKET_IDEN_WRITE_NVM, bytes.data(), bytes.size(), &reply, 1);
}

bool GetPenConfig(CommandRun& run) {
    if (!ReadItem(run, NVM_INDEX_PEN_CFG)) {
        ZEL_DEBUG(L"DEVICE_COMMAND_GET_SOFTWARE_MODE_INFO failed! ");
        return false;
    }
    std::optional<PenConfigItem> pen = run.record.DataAs<PenConfigItem>();
    if (!pen) return false;  // the frame has no such item; nothing is logged
    WriteKeys<PenConfigKeys>(run.message, *pen);
    return true;
}

bool SetPenConfig(CommandRun& run) {
    PenConfigItem pen;
    ReadKeys<PenConfigKeys>(run.message, pen);
    if (WriteItem(run, NVM_INDEX_PEN_CFG, pen)) return true;
    ZEL_DEBUG(L"DEVICE_COMMAND_SET_TESSELLOR_CFG failed! ");
    return false;
}

// One CPLD item into its area. A frame that does not answer fails the command like one without the
// item: keys written from an area it never filled would pass zeros off as the frame's settings.
template <class Item>
bool ReadCpldItem(CommandRun& run, uint32_t item, Item& area) {
    std::optional<Item> value;
    if (ReadItem(run, item)) value = run.record.DataAs<Item>();
    if (!value) {
        ZEL_DEBUG(L"DEVICE_COMMAND_GET_CPLD_CFG failed! ");
        return false;
    }
    area = *value;
    return true;
}

bool GetCpldConfig(CommandRun& run) {
    CpldAreas areas;
    if (!ReadCpldItem(run, NVM_INDEX_CPLD_CFG, areas.config) || !ReadCpldItem(run, NVM_INDEX_CPLD_RX_H, areas.rxH) ||
        !ReadCpldItem(run, NVM_INDEX_CPLD_RX_W, areas.rxW) || !ReadCpldItem(run, NVM_INDEX_CPLD_TX, areas.tx))
        return false;
    if (!WriteCpldKeys(run.message, areas)) ZEL_EXCEPTION_ERR(L"Unable to save the CPLD configuration.");
    return true;  // the frame answered: the status holds whatever the key writes did
}

bool SetCpldConfig(CommandRun& run) {
    CpldAreas areas;
    if (!ReadCpldKeys(run.message, areas)) return false;  // nothing is sent for a bad block list
    uint8_t reply = 0;
    return WriteItem(run, NVM_INDEX_CPLD_CFG, areas.config) && WriteItem(run, NVM_INDEX_CPLD_RX_H, areas.rxH) &&
           WriteItem(run, NVM_INDEX_CPLD_RX_W, areas.rxW) && WriteItem(run, NVM_INDEX_CPLD_TX, areas.tx) &&
           Ask(run.server, PACKET_IDEN_APPLY_CPLD, nullptr, 0, &reply, 1);
}

}  // namespace

bool RunFrameCommand(int command, CommandRun& run) {
    switch (command) {
        case DEVICE_COMMAND_DEFAULT:
            ZEL_DEBUG(L"DEVICE_COMMAND_DEFAULT unsupported! ");
            return false;
        case DEVICE_COMMAND_SET_CONFIG:
            return SetConfig(run);
        case DEVICE_COMMAND_GET_CONFIG:
            return GetConfig(run);
        case DEVICE_COMMAND_SET_INFO:
            ZEL_DEBUG(L"DEVICE_COMMAND_SET_INFO unsupported! ");
            return false;
        case DEVICE_COMMAND_GET_INFO:
            return GetInfo(run);
        case DEVICE_COMMAND_GET_MODE:
            return GetMode(run);
        case DEVICE_COMMAND_SWITCH_MODE:
            return SwitchMode(run);
        case DEVICE_COMMAND_SET_EFFECTS:
            return SetEffects(run);
        case DEVICE_COMMAND_GET_EFFECTS:
            return GetEffects(run);
        case DEVICE_COMMAND_SET_CALLIBRATION:
            return SetCalibration(run);
        case DEVICE_COMMAND_GET_CALLIBRATION:
            return GetCalibration(run);
        case DEVICE_COMMAND_GET_CONFIG_EX:
            return GetConfigEx(run);
        case DEVICE_COMMAND_SET_SOFTWARE_MODE_INFO:
            return SetSoftwareMode(run);
        case DEVICE_COMMAND_GET_SOFTWARE_MODE_INFO:
            return GetSoftwareMode(run);
        case DEVICE_COMMAND_GET_TESSELLOR_CFG:
            return GetPenConfig(run);
        case DEVICE_COMMAND_SET_TESSELLOR_CFG:
            return SetPenConfig(run);
        case DEVICE_COMMAND_GET_CPLD_CFG:
            return GetCpldConfig(run);
        case DEVICE_COMMAND_SET_CPLD_CFG:
            return SetCpldConfig(run);
        default:
            return false;  // selects nothing
    }
}

}  // namespace skyplate::service::command
