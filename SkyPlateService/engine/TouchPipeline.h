#pragma once
// What both scan steps share: the frame's output switches, the touch identifiers, the driver device and the
// publishing of a frame's touches in the touch table.
#include <memory>
#include <string>
#include <vector>

#include "SkyPlateService/engine/DeviceContext.h"
#include "SkyPlateService/engine/SessionBlocks.h"
#include "SkyPlateService/engine/TouchTable.h"
#include "SkyPlateService/engine/ZelTouch.h"

namespace skyplate::service::engine {

// Replaces the frame's touches in the process-wide touch table with the first count records (count 0
// removes them all). Takes the table's lock.
void PublishTouches(int count, const DeviceContext& context, const TouchRecord* records);

// The touch table index of a core's touch identity: slot * 48 + identity mod 48.
int32_t TouchIdentifier(int slot, int identity);

// The frame's touch limit and output switches, from its information and software mode blocks.
struct ScanSettings {
    int touchLimit = 0;
    bool mouseEnabled = false;
    bool win7Mode = false;
    bool tuioTcpMode = false;
    bool tuioUdpMode = false;

    static ScanSettings From(const SessionBlocks& blocks);
};

// The session's virtual driver device: written only when it exists and opens on the first driver path.
class DriverOutput {
public:
    static constexpr uint32_t kRetryOpenMs = 1000;

    DriverOutput(ZelSource::ZelTouch* device, std::vector<std::string> paths)
        : device_(device), paths_(std::move(paths)) {}

    // The device when it is there and open; nullptr otherwise: the frame works without it. A device that
    // would not open is tried again after a second, not at every scan.
    ZelSource::ZelTouch* Ready();

private:
    ZelSource::ZelTouch* device_;
    std::vector<std::string> paths_;
    bool failedBefore_ = false;
    uint32_t lastAttempt_ = 0;
};

}  // namespace skyplate::service::engine
