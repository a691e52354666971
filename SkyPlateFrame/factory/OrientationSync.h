#pragma once
// Keeps the display orientation stored in the frame (NVM item 18) in line with the primary display, so
// that the service turns touches after the user has rotated the screen. Run by the main window's
// monitor thread, under its window lock, whenever the frame accepts requests; it does its work at most
// every 5000 ms.
#include <cstdint>

#include "SkyPlateFrame/factory/DisplayOrientation.h"
#include "SkyPlateFrame/requests/DeviceRequests.h"

namespace skyplate::frame {

class OrientationSync {
public:
    static constexpr uint32_t kCheckIntervalMs = 5000;

    // orientation: where the display's orientation comes from (the X server unless a test turns it).
    explicit OrientationSync(RequestSender send, OrientationSource orientation = CurrentDisplayOrientation)
        : send_(std::move(send)), orientation_(std::move(orientation)) {}

    // At most every 5000 ms (by now, a tick count): reads item 18; when it is missing or holds another
    // orientation, writes it ("update orientation %u" for a missing one) and sends command 6. An
    // unchanged orientation, or an item that cannot be read, sends nothing more.
    void SyncOrientation(uint32_t now);

private:
    RequestSender send_;
    OrientationSource orientation_;
    uint32_t lastCheck_ = 0;
};

}  // namespace skyplate::frame
