#pragma once
// A waitable handle. Every live handle is entered in one process-wide registry, so that code holding a
// handle it got from elsewhere can check that it still exists before using it.
#include <functional>
#include "ZelSource/ZelObj.h"

namespace ZelSource {

class ZelHandle_ : public ZelObj {
public:
    ZelHandle_();            // enters the registry, logs Debug "Insert syncobj reference 0x%0.8X"
    ~ZelHandle_() override;  // leaves the registry (if still in it)

    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual int Wait(unsigned milliseconds);  // 1 = signalled, 0 = timed out; the base returns 1
    virtual void WaitForever() {}
    virtual void Terminate() = 0;

protected:
    // Leaves the registry now, logging "Delete syncobj reference 0x%0.8X" once. Derived destructors call it
    // first, so that no caller finds the handle while its members are being destroyed.
    void Unregister();
};

// Registry look-ups. WithRegisteredHandle runs the action while holding the registry lock, so that the
// handle cannot be unregistered (and hence not destroyed) while the action runs; the action must be short
// and must not create or destroy handles. Returns false when the handle is not registered.
bool IsRegisteredHandle(const ZelHandle_* handle);
bool WithRegisteredHandle(ZelHandle_* handle, const std::function<void(ZelHandle_&)>& action);
size_t RegisteredHandleCount();

}  // namespace ZelSource
