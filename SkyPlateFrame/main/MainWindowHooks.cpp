/*
 * Holds one hooks object for the program, built on first call and shared by all callers.
 */
#include "SkyPlateFrame/main/MainWindowHooks.h"

namespace skyplate::frame {

MainWindowHooks& ProgramHooks() {
    static MainWindowHooks hooks;
    return hooks;
}

}  // namespace skyplate::frame
