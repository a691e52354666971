#pragma once
// The device command tool: what the service program runs for "/DeviceCommand" N [P].
//
// Contract of RunDeviceCommand(command, parameterOrNull):
// - Works in the data folder of the CURRENT directory: the request is Data/Message.xml (the service makes
//   its own folder the current directory before it runs a verb). The caller writes its request keys into
//   that file, runs the verb and reads the result back from the same file.
// - command is N as the verb read it (text that is no number arrives as 0). parameterOrNull is P as
//   narrow text, or nullptr when none was passed (an empty parameter then). Only command 7 uses it.
// - A Message.xml that is missing, empty or does not parse is only logged ("Message.xml not found ON
//   MTCommand"): no file is created and the file is never overwritten.
// - Otherwise the frame named by "INFO:DESTINATION" (its device identifier text exactly, or "First" for
//   the first frame that answers; "none" when the key is missing) is opened on a packet server of the
//   tool's own, the command runs, and the run ends by writing "INFO:COMMAND" = 0 and "INFO:STATUS"
//   ("Succeed" or "Failed") and saving the file. Command 15 selects no frame: it lists every answering
//   frame in "INFO:SKYPDEVS". No frame, or none that matches, ends "Failed".
// - Blocks the calling thread for the whole exchange: about 4 seconds for every frame or request that the
//   frame leaves unanswered. Opens and closes its own packet servers; it must not run while another part
//   of the same process holds the frames open.
// - Never throws.
namespace skyplate::service::command {

constexpr int kDeviceCommandSucceeded = 1;   // saved with "INFO:STATUS" "Succeed"
constexpr int kDeviceCommandFailed = 0;      // saved with "INFO:STATUS" "Failed"
constexpr int kDeviceCommandNoMessage = -1;  // Message.xml could not be loaded: nothing was written
constexpr int kDeviceCommandNotSaved = -2;   // the result could not be saved (logged); the file is unchanged

// Runs one device command; returns one of the four results above. The service's verb ignores the result
// and exits 0: the outcome is in Message.xml and in the log.
int RunDeviceCommand(int command, const char* parameterOrNull);

}  // namespace skyplate::service::command
