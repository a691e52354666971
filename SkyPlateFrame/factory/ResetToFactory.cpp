#include "SkyPlateFrame/factory/ResetToFactory.h"

#include <wx/msgdlg.h>

#include "SkyPlateFrame/factory/FactoryReset.h"
#include "SkyPlateFrame/factory/OrientationSync.h"
#include "SkyPlateFrame/main/MainWindowHooks.h"
#include "SkyPlateFrame/window/CPWindow.h"
#include "ZelSource/platform/clock.h"

namespace skyplate::frame {

bool AskResetQuestion(wxWindow* parent) {
    return wxMessageBox(_("Reset to manufacturer setting?"), wxEmptyString, wxYES_NO, parent) == wxYES;
}

void ResetToFactory(wxWindow* parent, CPWindow& mainWindow, MainWindowBlocks& blocks, const ResetQuestion& ask) {
    if (!ask(parent)) return;
    WindowLockGuard lock(mainWindow, LOCK_SITE_RESET);
    int reachable = 0;
    if (!mainWindow.IsMultiAccessAvailable(reachable)) return;
    RunFactoryReset(RpcSender(), {blocks.softwareMode, blocks.effects, blocks.calibration});
}

void RegisterFactoryParts(MainWindowHooks& hooks) {
    hooks.resetToFactory = [](wxWindow* parent, CPWindow& mainWindow, MainWindowBlocks& blocks) {
        ResetToFactory(parent, mainWindow, blocks);
    };
    hooks.syncOrientation = [](CPWindow&, uint32_t& lastCheckTick) {
        SyncOrientation(RpcSender(), lastCheckTick, ZelSource::ZelTickCount());
    };
}

}  // namespace skyplate::frame
