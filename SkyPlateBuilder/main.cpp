// SkyPlateBuilder: the console helper that installers run to put the frame's driver rule and the service in
// place, to take them away, and to set single configuration values.
#include <string>
#include <vector>

#include "SkyPlateBuilder/BuilderVerbs.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelPath.h"
#include "ZelSource/platform/process.h"

int main(int argc, char** argv) {
    ZelSource::SetModuleDirectory();  // every relative path below is in the install folder
    ZelSource::ConfigureProgramLog(L"Builder : ");
    ZEL_INFO(L"SkyPlate Builder Entry");

    // Held while the builder runs so that others can tell an install is under way; never waited on. It is
    // only a sign: a mutex that cannot be made (its folder not root's alone, a planted name) is logged and
    // the verb still runs, so that nobody can keep the builder from its work.
    ZelSource::ZelNamedMutex installMutex("SkyPlate_Service_Install");
    if (!installMutex.IsOpen())
        ZEL_EXCEPTION(L"CreateMutex Failed code:0x%0.8X", static_cast<unsigned>(installMutex.Error()));
    return skyplate::builder::RunVerb(std::vector<std::string>(argv + 1, argv + argc));
}
