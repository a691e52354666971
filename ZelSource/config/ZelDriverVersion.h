#pragma once
#include "ZelSource/config/ZelConfgBase.h"

namespace ZelSource {

// The driver version number of the installed host software, major * 10 + minor, from
// "Configuration:Version" (default "2.0.0.0", so 20). A text with fewer than two dot-separated parts gives 0.
// Writes the Debug line "Current version %d.%d".
int ReadDriverVersion(ZelConfgBase& config);

}  // namespace ZelSource
