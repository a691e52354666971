#pragma once
// The main window's Reset button and its monitor poll's orientation sync, as the hooks through which
// the main window reaches them.
//
// Threads: ResetToFactory on the toolkit thread; the orientation sync hook on the monitor thread, under
// the main window's lock.
#include <functional>

class wxWindow;

namespace skyplate::frame {

class CPWindow;
struct MainWindowBlocks;
struct MainWindowHooks;

// Asks the user whether to reset; true for Yes.
using ResetQuestion = std::function<bool(wxWindow* parent)>;
// "Reset to manufacturer setting?" and that calibration goes too, with a title; Yes and No, No the default.
bool AskResetQuestion(wxWindow* parent);

// What came of a Yes: the user is told.
enum class ResetOutcome { Reset, Incomplete, FrameBusy };
using ResetReport = std::function<void(wxWindow* parent, ResetOutcome outcome)>;
void TellResetOutcome(wxWindow* parent, ResetOutcome outcome);

// Asks; on Yes, under the main window's lock (site 7) and only while the service lets the program reach
// the frame, runs RunFactoryReset on the main window's blocks, then reports how it went. On No nothing is
// sent and nothing more said.
void ResetToFactory(wxWindow* parent, CPWindow& mainWindow, MainWindowBlocks& blocks,
                    const ResetQuestion& ask = AskResetQuestion, const ResetReport& tell = TellResetOutcome);

// Fills the main window's hooks for the Reset button and the orientation sync (called once at start-up).
void RegisterFactoryParts(MainWindowHooks& hooks);

}  // namespace skyplate::frame
