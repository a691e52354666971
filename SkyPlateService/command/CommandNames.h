#pragma once
// The command numbers of "/DeviceCommand" N and the names the log shows for them.
namespace skyplate::service::command {

enum DeviceCommandId : int {
    DEVICE_COMMAND_DEFAULT = 0,      // unsupported, always "Failed"
    DEVICE_COMMAND_SET_CONFIG = 2,   // configuration block from the SKYPCONFIG keys
    DEVICE_COMMAND_GET_CONFIG = 3,   // short configuration keys
    DEVICE_COMMAND_SET_INFO = 4,     // unsupported, always "Failed"
    DEVICE_COMMAND_GET_INFO = 5,     // information keys
    DEVICE_COMMAND_GET_MODE = 6,     // "INFO:SKYPLATEMODE"
    DEVICE_COMMAND_SWITCH_MODE = 7,  // mode from the parameter
    DEVICE_COMMAND_SET_EFFECTS = 8,
    DEVICE_COMMAND_GET_EFFECTS = 9,
    DEVICE_COMMAND_SET_CALLIBRATION = 10,
    DEVICE_COMMAND_GET_CALLIBRATION = 11,
    DEVICE_COMMAND_GET_CONFIG_EX = 12,  // full configuration keys
    DEVICE_COMMAND_SET_SOFTWARE_MODE_INFO = 13,
    DEVICE_COMMAND_GET_SOFTWARE_MODE_INFO = 14,
    DEVICE_COMMAND_LIST_DEVICES = 15,       // "INFO:SKYPDEVS"; no name in the log
    DEVICE_COMMAND_GET_TESSELLOR_CFG = 16,  // pen item; no name in the log
    DEVICE_COMMAND_SET_TESSELLOR_CFG = 17,  // no name in the log
    DEVICE_COMMAND_GET_CPLD_CFG = 18,       // CPLD items 3 to 6; no name in the log
    DEVICE_COMMAND_SET_CPLD_CFG = 19,       // no name in the log
};

// The name "Run command with id %s,id %s ON MTCommand" shows; empty text for numbers without one.
const char* DeviceCommandName(int command);

}  // namespace skyplate::service::command
