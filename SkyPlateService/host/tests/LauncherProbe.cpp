// Runs the service's calibration launcher once, as the service does on a calibration request: the tests
// start it from a folder of their own, beside a stand-in configuration program, in a PID namespace whose
// processes they chose. Exit 0 when the program was started, 1 when not.
#include "SkyPlateService/host/CalibrationLauncher.h"
#include "ZelSource/ZelLog.h"

int main() {
    ZelSource::ConfigureProgramLog(L"Service : ");
    return skyplate::service::host::LaunchCalibration() ? 0 : 1;
}
