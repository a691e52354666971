// How the touch view joins the program: the main window's Touch View button and the --touch-view start.
#include "SkyPlateFrame/main/MainWindowHooks.h"
#include "SkyPlateFrame/touchview/TouchViewDialog.h"

namespace skyplate::frame::touchview {

void RegisterTouchView(MainWindowHooks& hooks) {
    hooks.touchView = [](wxWindow* parent) { ShowTouchView(parent); };
}

}  // namespace skyplate::frame::touchview
