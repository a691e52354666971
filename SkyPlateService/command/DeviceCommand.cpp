/*
 * Carries out one device command against Message.xml. Run loads the file, and RunCommand
 * enumerates the frames' HID paths. It then either lists the frames for command 15 or selects one
 * and hands it to RunFrameCommand. Run then writes INFO:COMMAND and INFO:STATUS and saves the
 * file. The one loaded MessageFile is passed by reference through every step, so every key a
 * command writes goes out in the single save at the end. RunDeviceCommand wraps this so no
 * exception leaves the tool.
 */
#include "SkyPlateService/command/DeviceCommand.h"

#include <exception>
#include <string>
#include <vector>

#include "SkyPlateService/command/CommandNames.h"
#include "SkyPlateService/command/FrameCommands.h"
#include "SkyPlateService/command/FrameSelection.h"
#include "SkyPlateService/command/MessageFile.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/hid.h"

namespace skyplate::service::command {

namespace {

// Command 15: the identifier texts of every answering frame, joined by ":", or "none".
bool ListFrames(const std::vector<std::string>& paths, MessageFile& message) {
    std::string list;
    // The separator goes only between entries: texts A and B give "A:B", and no texts give "none"
    // below.
    for (const std::string& text : AnsweringFrameTexts(paths)) list += (list.empty() ? "" : ":") + text;
    message.SetText("INFO:SKYPDEVS", list.empty() ? "none" : list);
    return true;
}

// Every other command: select the frame, then run the command on it.
bool RunOnSelectedFrame(int command, const std::string& parameter, const std::vector<std::string>& paths,
                        MessageFile& message) {
    std::string destination = message.Text("INFO:DESTINATION", "none");
    if (paths.empty()) {
        ZEL_EXCEPTION_ERR(L"No device connected");
        return false;
    }
    std::optional<AnsweringFrame> frame = FindFrame(paths, destination);
    if (!frame) {
        ZEL_EXCEPTION_ERR(L"No device found which matched id");
        return false;
    }
    std::string identifier = frame->config.IdentifierText();
    ZEL_DEBUG(L"Run command with id %s,id %s ON MTCommand", DeviceCommandName(command), identifier.c_str());
    // run holds references to message and to the frame's server and config. All of them live until
    // RunFrameCommand returns within this scope.
    CommandRun run{message, *frame->server, frame->config, parameter};
    return RunFrameCommand(command, run);
}

bool RunCommand(int command, const std::string& parameter, MessageFile& message) {
    std::vector<std::string> paths;
    ZelSource::FindDevicePaths(ZelSource::kHidProductFrame, paths);
    // Command 15 is handled before selection, so it needs no destination and succeeds even with no
    // frames connected.
    if (command == DEVICE_COMMAND_LIST_DEVICES) return ListFrames(paths, message);
    return RunOnSelectedFrame(command, parameter, paths, message);
}

int Run(int command, const char* parameterOrNull) {
    MessageFile message;
    // Returning before any SetInt or Save means a file that failed to load is never created or
    // overwritten.
    if (!message.Load()) {
        ZEL_EXCEPTION_ERR(L"Message.xml not found ON MTCommand");
        ZEL_EXCEPTION(L"%s is %s, nothing is written", message.Path().c_str(), message.LoadProblem().c_str());
        return kDeviceCommandNoMessage;
    }
    bool succeeded = RunCommand(command, parameterOrNull ? parameterOrNull : "", message);
    const char* status = succeeded ? "Succeed" : "Failed";
    // Both keys are written on failure too, so the caller always finds a status in a file that was
    // loaded.
    message.SetInt("INFO:COMMAND", 0);
    message.SetText("INFO:STATUS", status);
    ZEL_DEBUG(L"Exeuction result %s", status);
    // A failed save overrides the command's own result, since the caller cannot read a result that
    // was not written.
    if (!message.Save()) return kDeviceCommandNotSaved;
    return succeeded ? kDeviceCommandSucceeded : kDeviceCommandFailed;
}

}  // namespace

int RunDeviceCommand(int command, const char* parameterOrNull) {
    try {
        return Run(command, parameterOrNull);
    } catch (const std::exception& error) {  // out of memory or a thread that could not start
        ZEL_EXCEPTION(L"Device command %d stopped: %s", command, error.what());
    } catch (...) {
        ZEL_EXCEPTION(L"Device command %d stopped", command);
    }
    // Reached only from the catch blocks: any exception is reported as kDeviceCommandNotSaved.
    return kDeviceCommandNotSaved;
}

}  // namespace skyplate::service::command
