/*
 * The toolkit side of the Reset button: the question and outcome dialogs, the locked reset
 * sequence, and the hooks that connect the reset and the orientation sync to the main window.
 */
#include "SkyPlateFrame/factory/ResetToFactory.h"

#include <wx/msgdlg.h>

#include "SkyPlateFrame/factory/FactoryReset.h"
#include "SkyPlateFrame/factory/OrientationSync.h"
#include "SkyPlateFrame/main/MainWindowHooks.h"
#include "SkyPlateFrame/window/CPWindow.h"
#include "ZelSource/platform/clock.h"

namespace skyplate::frame {

// The reset question, with a title, No as the answer Enter gives, and what a reset also takes.
bool AskResetQuestion(wxWindow* parent) {
    wxMessageDialog question(parent,
                             _("Reset to manufacturer setting?") + "\n" +
                                 _("This also erases the frame's calibration."),
                             _("Reset to Factory Settings"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    return question.ShowModal() == wxID_YES;
}

void TellResetOutcome(wxWindow* parent, ResetOutcome outcome) {
    // The texts are in the order of ResetOutcome (Reset, Incomplete, FrameBusy), so the cast
    // indexes the matching one.
    const wxString texts[] = {_("The frame is back at its factory settings."),
                              _("The frame could not be reset completely; please try again."),
                              _("Device was resetting, please try later.")};
    wxMessageBox(texts[static_cast<int>(outcome)], _("Reset to Factory Settings"),
                 wxOK | (outcome == ResetOutcome::Reset ? wxICON_INFORMATION : wxICON_WARNING), parent);
}

void ResetToFactory(wxWindow* parent, CPWindow& mainWindow, MainWindowBlocks& blocks, const ResetQuestion& ask,
                    const ResetReport& tell) {
    if (!ask(parent)) return;
    // Stays FrameBusy when the frame cannot be reached; nothing is sent in that case.
    ResetOutcome outcome = ResetOutcome::FrameBusy;
    {
        // The lock is released at the block's end, so the report below does not hold it.
        WindowLockGuard lock(mainWindow, LOCK_SITE_RESET);
        int reachable = 0;
        if (mainWindow.IsMultiAccessAvailable(reachable))
            outcome = RunFactoryReset(RpcSender(), {blocks.softwareMode, blocks.effects, blocks.calibration})
                          ? ResetOutcome::Reset
                          : ResetOutcome::Incomplete;
    }
    tell(parent, outcome);  // outside the lock: the monitor polls on while the box is open
}

void RegisterFactoryParts(MainWindowHooks& hooks) {
    hooks.resetToFactory = [](wxWindow* parent, CPWindow& mainWindow, MainWindowBlocks& blocks) {
        ResetToFactory(parent, mainWindow, blocks);
    };
    // Runs on the monitor thread. Each call takes the current tick count as now, and the
    // lastCheckTick kept by the caller.
    hooks.syncOrientation = [](CPWindow&, uint32_t& lastCheckTick) {
        SyncOrientation(RpcSender(), lastCheckTick, ZelSource::ZelTickCount());
    };
}

}  // namespace skyplate::frame
