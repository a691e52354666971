// How Frame Health joins the program: the main window's Frame Health button and the --health start.
#include "SkyPlateFrame/health/FrameHealthDialog.h"
#include "SkyPlateFrame/main/MainWindowHooks.h"

namespace skyplate::frame::health {

void RegisterFrameHealth(MainWindowHooks& hooks) {
    hooks.frameHealth = [](wxWindow* parent) { ShowFrameHealth(parent); };
}

}  // namespace skyplate::frame::health
