#pragma once
// Putting a frame back to factory settings (the main window's Reset button), without the toolkit: the
// factory values of the output, mouse-emulation and calibration settings, and the sequence that reads
// the frame's blocks, writes them back with those values and asks the service to re-read the frame.
// The question to the user and the window lock are the caller's.
#include "Protocol/CalibrationBlock.h"
#include "Protocol/EffectsBlock.h"
#include "Protocol/SoftwareModeBlock.h"
#include "SkyPlateFrame/requests/DeviceRequests.h"

namespace skyplate::frame {

// Outputs on (TUIO to 127.0.0.0:3333, XML stream on 3000); the touch modes kept, except that a frame
// with both off gets Windows touch, so that it delivers touches at all.
void ApplyFactorySoftwareMode(protocol::SoftwareModeBlock& block);
// Mouse-emulation timing and blob limits of a new frame.
void ApplyFactoryEffects(protocol::EffectsBlock& block);
// Corner calibration off; the corners stay as read.
void ApplyFactoryCalibration(protocol::CalibrationBlock& block);

// The blocks the reset reads, changes and writes back: the main window's own, so that it shows them.
struct FactoryBlocks {
    protocol::SoftwareModeBlock& softwareMode;
    protocol::EffectsBlock& effects;
    protocol::CalibrationBlock& calibration;
};

// Reads the software mode, effects and calibration blocks into blocks, puts the factory values in, and
// writes the pen item (off), the three blocks and the point calibration item (none), in this order; then
// command 6.
// A failed read ("Get response failed! ") writes nothing; a failed block or item write (the same text)
// skips the later writes and command 6. The first write's result is not judged: sessions only need the
// item to exist, and the later writes matter more. True when everything was written.
bool RunFactoryReset(const RequestSender& send, const FactoryBlocks& blocks);

}  // namespace skyplate::frame
