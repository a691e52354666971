#pragma once
// The frame's earlier calibration table while a calibration runs, kept in a file of the user's: the
// dialog clears the frame's table while the taps are taken, and should the service go away meanwhile,
// nothing can put the old table back. The file lets the program do so later, at a monitor poll of a
// run in which the service answers (the next start, since the RPC connection is never reopened).
//
// File: $XDG_STATE_HOME/quillant-skyplate-config/calibration-<16 hex digits>.table (else
// ~/.local/state/...), the 36 bytes of the table. Only a frame identifier of sixteen hexadecimal digits
// names a file: an identifier comes from the service and never makes another path.
#include <optional>
#include <string>

#include "Protocol/NvmItems.h"
#include "SkyPlateFrame/requests/DeviceRequests.h"

namespace skyplate::frame::calib {

// The file for the frame; empty for an identifier that is not sixteen hexadecimal digits (a trailing ':'
// of the frame list is allowed) or when neither XDG_STATE_HOME nor HOME is set.
std::string PendingCalibrationPath(const std::string& frameIdentifier);

// Keeps table as the frame's table to put back; false (logged) when it cannot be written.
bool KeepPendingCalibration(const std::string& frameIdentifier, const protocol::PointCalibrationItem& table);
std::optional<protocol::PointCalibrationItem> PendingCalibration(const std::string& frameIdentifier);
void ForgetPendingCalibration(const std::string& frameIdentifier);

// Puts a kept table back into the selected frame (item 23, then command 6) and forgets it once written.
// True when a table was put back.
bool RestorePendingCalibration(const RequestSender& send, const std::string& frameIdentifier);

}  // namespace skyplate::frame::calib
