// SkyPlateConfig: the configuration program of the touch frames.
#include "SkyPlateFrame/app/ZelWxApp.h"

wxIMPLEMENT_APP(skyplate::frame::ZelWxApp);
