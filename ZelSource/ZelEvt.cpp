#include "ZelSource/ZelEvt.h"

#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelSyncobj.h"

namespace ZelSource {

ZelEvtHandle ZelEvtCreate() {
    auto* event = new ZelSyncobj;
    if (event->Open()) return event;
    event->Terminate();
    delete event;
    ZEL_EXCEPTION_ERR(L"Unable to initialize event");
    return nullptr;
}

void ZelEvtSet(ZelEvtHandle handle) {
    WithRegisteredHandle(handle, [](ZelHandle_& found) {
        if (auto* event = dynamic_cast<ZelSyncobj*>(&found)) event->Set();
    });
}

void ZelEvtReset(ZelEvtHandle handle) {
    WithRegisteredHandle(handle, [](ZelHandle_& found) {
        if (auto* event = dynamic_cast<ZelSyncobj*>(&found)) event->Reset();
    });
}

int ZelEvtWait(ZelEvtHandle handle, unsigned milliseconds) {
    // The waiter owns the event, so it cannot go away during the wait itself.
    if (!IsRegisteredHandle(handle)) return 1;
    try {
        return handle->Wait(milliseconds);
    } catch (...) {
        return 0;
    }
}

int ZelEvtWaitPair(ZelEvtHandle first, ZelEvtHandle second, unsigned firstMs, unsigned secondMs) {
    // Two events: one wait for whichever comes first, as long as the hundred turns on each would take.
    auto* firstEvent = dynamic_cast<ZelSyncobj*>(first);
    auto* secondEvent = dynamic_cast<ZelSyncobj*>(second);
    if (firstEvent && secondEvent) {
        const unsigned limit = 100 * (ZelSyncobj::WaitedMs(firstMs) + ZelSyncobj::WaitedMs(secondMs));
        const int set = ManualResetEvent::WaitEither(firstEvent->Event(), secondEvent->Event(), limit);
        return set < 0 ? 0 : set * 256 + 1;
    }
    // Any other handle: the turns themselves.
    ZelEvtHandle handles[2] = {first, second};
    unsigned timeouts[2] = {firstMs, secondMs};
    for (int i = 0; i < 200; ++i) {
        int k = i % 2;
        if (handles[k] && handles[k]->Wait(timeouts[k]) == 1) return k * 256 + 1;
    }
    return 0;
}

void ZelEvtDestroy(ZelEvtHandle handle) {
    if (!handle) return;
    handle->Terminate();
    delete handle;
}

}  // namespace ZelSource
