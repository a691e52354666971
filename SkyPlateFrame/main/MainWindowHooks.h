#pragma once
// What the main window reaches through parts that live in folders of their own: the calibration dialog,
// the advanced settings dialog, the factory reset and the orientation sync. Each part fills its hooks
// from its registration function (see skyplate_config_part in SkyPlateFrame/CMakeLists.txt), which the
// program calls at start-up before the main window exists; afterwards the hooks are only read. A hook
// that no part filled leaves its button doing nothing, and the monitor thread skips the orientation sync.
#include <cstdint>
#include <functional>

#include "Protocol/CalibrationBlock.h"
#include "Protocol/ConfigBlock.h"
#include "Protocol/EffectsBlock.h"
#include "Protocol/InfoBlock.h"
#include "Protocol/SoftwareModeBlock.h"

class wxDialog;
class wxWindow;

namespace skyplate::frame {

class CPWindow;

// The blocks the main window holds for the selected frame, as last read. Written only under the main
// window's lock.
struct MainWindowBlocks {
    protocol::ConfigBlock config;
    protocol::InfoBlock info;
    protocol::SoftwareModeBlock softwareMode;
    protocol::EffectsBlock effects;          // for the factory reset
    protocol::CalibrationBlock calibration;  // for the factory reset
};

struct MainWindowHooks {
    // A settings dialog: a wxDialog that is also a CPWindow, created with the main window as its parent.
    // The main window calls its Initialize, ShowModal and (calibration) Shutdown while it holds its own
    // lock, and destroys it afterwards (wxWindow::Destroy).
    using DialogFactory = std::function<wxDialog*(wxWindow* parent)>;
    DialogFactory calibrationDialog;
    DialogFactory advancedSettingDialog;
    // The live touch view, shown modally over the parent's display (none: the program's --touch-view
    // start); returns when it was closed. Set: the main window shows a Touch View button.
    std::function<void(wxWindow* parent)> touchView;
    // The Frame Health window, modal over the parent (none: the program's --health start). Set: the main
    // window shows a Frame Health button.
    std::function<void(wxWindow* parent)> frameHealth;

    // The Reset button, on the toolkit thread. parent for the question box; mainWindow for its lock (site
    // 7) and IsMultiAccessAvailable; blocks to read into and write from.
    std::function<void(wxWindow* parent, CPWindow& mainWindow, MainWindowBlocks& blocks)> resetToFactory;

    // Each monitor poll, on the monitor thread, with the main window's lock held (site 1) and only when
    // IsMultiAccessAvailable was true. lastCheckTick is the tick count (ms) of the last orientation
    // check, 0 at first; the hook keeps it.
    std::function<void(CPWindow& mainWindow, uint32_t& lastCheckTick)> syncOrientation;
    // Each monitor poll, like syncOrientation: puts back the selected frame's table that a calibration
    // interrupted by a lost service had to leave cleared.
    std::function<void()> restoreInterruptedCalibration;
};

// The program's hooks: filled at start-up, read by the main window.
MainWindowHooks& ProgramHooks();

// Calls every registered part's registration function (generated into the program).
void RegisterProgramParts(MainWindowHooks& hooks);

}  // namespace skyplate::frame
