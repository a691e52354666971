// How the calibration dialog joins the program: the main window's Calibration button (and the
// --calibrate start) open it through this hook.
#include "SkyPlateFrame/calib/DlgCalib.h"
#include "SkyPlateFrame/calib/PendingCalibration.h"
#include "SkyPlateFrame/rpc/RpcClient.h"
#include "SkyPlateFrame/main/MainWindowHooks.h"

namespace skyplate::frame::calib {

void RegisterCalibration(MainWindowHooks& hooks) {
    hooks.calibrationDialog = [](wxWindow* parent) -> wxDialog* { return new DlgCalib(parent); };
    hooks.restoreInterruptedCalibration = [] {
        RestorePendingCalibration(RpcSender(), rpc::SelectedRpcDevice().identifier);
    };
}

}  // namespace skyplate::frame::calib
