#include "ZelSource/ZelSyncobj.h"

#include <cstdint>

#include "ZelSource/ZelLog.h"

namespace ZelSource {

ZelSyncobj::~ZelSyncobj() {
    Unregister();  // nobody finds the event while it goes
    Close();
}

bool ZelSyncobj::Open() {
    opened_ = true;
    return true;
}

void ZelSyncobj::Set() {
    if (opened_) event_.Set();
}

void ZelSyncobj::Reset() { event_.Reset(); }

int ZelSyncobj::Wait(unsigned milliseconds) {
    if (event_.IsSet()) return 1;
    const unsigned waited = WaitedMs(milliseconds);
    if (waited == 0) return 0;
    return event_.WaitFor(waited) ? 1 : 0;
}

void ZelSyncobj::WaitForever() { event_.Wait(); }

void ZelSyncobj::Close() {
    const bool wasOpened = opened_.exchange(false);
    event_.Reset();
    // The line that marked the end of an event's life when each event had a relay thread; log readers
    // still pair it with the insert and delete lines.
    if (wasOpened)
        ZEL_DEBUG(L" 0x%0.8X syn-object thread exited",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(static_cast<ZelHandle_*>(this))));
}

void ZelSyncobj::Terminate() { Close(); }

}  // namespace ZelSource
