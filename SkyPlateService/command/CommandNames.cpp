/*
 * Maps a device command number to the name that the "Run command with id" log line shows, through
 * one switch over the DeviceCommandId values. Every return is a string literal with static
 * storage, so a caller may keep the pointer.
 */
#include "SkyPlateService/command/CommandNames.h"

namespace skyplate::service::command {

const char* DeviceCommandName(int command) {
    switch (command) {
        case DEVICE_COMMAND_DEFAULT:
            return "DEVICE_COMMAND_DEFAULT";
        case DEVICE_COMMAND_SET_CONFIG:
            return "DEVICE_COMMAND_SET_CONFIG";
        case DEVICE_COMMAND_GET_CONFIG:
            return "DEVICE_COMMAND_GET_CONFIG";
        case DEVICE_COMMAND_SET_INFO:
            return "DEVICE_COMMAND_SET_INFO";
        case DEVICE_COMMAND_GET_INFO:
            return "DEVICE_COMMAND_GET_INFO";
        case DEVICE_COMMAND_GET_MODE:
            return "DEVICE_COMMAND_GET_MODE";
        case DEVICE_COMMAND_SWITCH_MODE:
            return "DEVICE_COMMAND_SWITCH_MODE";
        case DEVICE_COMMAND_SET_EFFECTS:
            return "DEVICE_COMMAND_SET_EFFECTS";
        case DEVICE_COMMAND_GET_EFFECTS:
            return "DEVICE_COMMAND_GET_EFFECTS";
        case DEVICE_COMMAND_SET_CALLIBRATION:
            return "DEVICE_COMMAND_SET_CALLIBRATION";
        case DEVICE_COMMAND_GET_CALLIBRATION:
            return "DEVICE_COMMAND_GET_CALLIBRATION";
        case DEVICE_COMMAND_GET_CONFIG_EX:
            return "DEVICE_COMMAND_GET_CONFIG_EX";
        case DEVICE_COMMAND_SET_SOFTWARE_MODE_INFO:
            return "DEVICE_COMMAND_SET_SOFTWARE_MODE_INFO";
        case DEVICE_COMMAND_GET_SOFTWARE_MODE_INFO:
            return "DEVICE_COMMAND_GET_SOFTWARE_MODE_INFO";
        // Command 1, commands 15 to 19 and any number outside the enum all land here. The log line
        // then shows an empty name, and callers get an empty string rather than a null pointer.
        default:
            return "";
    }
}

}  // namespace skyplate::service::command
