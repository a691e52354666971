#pragma once
// Keeps the display orientation stored in the frame (NVM item 18) in line with the primary display, so
// that the service turns touches after the user has rotated the screen. Run by the main window's
// monitor thread, under its window lock, whenever the frame accepts requests.
#include <cstdint>

#include "SkyPlateFrame/factory/DisplayOrientation.h"
#include "SkyPlateFrame/requests/DeviceRequests.h"

namespace skyplate::frame {

constexpr uint32_t kOrientationCheckIntervalMs = 5000;

// At most every 5000 ms (now and lastCheck are tick counts; lastCheck is the caller's, 0 at first):
// reads item 18; when it is missing or holds another orientation than the display has, writes it
// ("update orientation %u" for a missing one) and sends command 6. An unchanged orientation, or an item
// that cannot be read, sends nothing more. orientation says where the display's orientation comes from.
void SyncOrientation(const RequestSender& send, uint32_t& lastCheck, uint32_t now,
                     const OrientationSource& orientation = CurrentDisplayOrientation);

}  // namespace skyplate::frame
