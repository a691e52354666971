/*
 * Keeps a process-wide set of live handle addresses under one mutex. Each handle enters it in its
 * constructor and leaves it in Unregister, which the destructor also calls. Every look-up takes
 * the same lock, so WithRegisteredHandle runs its action while no handle can leave the set.
 */
#include "ZelSource/ZelHandle.h"

#include <cstdint>
#include <mutex>
#include <set>

#include "ZelSource/ZelLog.h"

namespace ZelSource {

namespace {
// The process-wide registry: an ordered set of live handle addresses under one lock.
struct Registry {
    std::mutex lock;
    std::set<const ZelHandle_*> handles;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // never destroyed: handles may outlive static destruction
    return *registry;
}

// Keeps only the low 32 bits of the address for the log's %0.8X, so on a 64-bit build two handles
// can print the same value.
unsigned ShortAddress(const void* address) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(address)); }
}  // namespace

ZelHandle_::ZelHandle_() {
    {
        std::lock_guard<std::mutex> guard(TheRegistry().lock);
        TheRegistry().handles.insert(this);
    }
    ZEL_DEBUG(L"Insert syncobj reference 0x%0.8X", ShortAddress(this));
}

ZelHandle_::~ZelHandle_() { Unregister(); }

// The base ignores the time-out and reports signalled at once.
int ZelHandle_::Wait(unsigned) { return 1; }

void ZelHandle_::Unregister() {
    size_t removed;
    {
        std::lock_guard<std::mutex> guard(TheRegistry().lock);
        // erase returns 0 when the handle has already left. The base destructor's second call
        // after a derived Unregister therefore logs nothing.
        removed = TheRegistry().handles.erase(this);
    }
    if (removed) ZEL_DEBUG(L"Delete syncobj reference 0x%0.8X", ShortAddress(this));
}

bool IsRegisteredHandle(const ZelHandle_* handle) {
    std::lock_guard<std::mutex> guard(TheRegistry().lock);
    return TheRegistry().handles.count(handle) != 0;
}

bool WithRegisteredHandle(ZelHandle_* handle, const std::function<void(ZelHandle_&)>& action) {
    std::lock_guard<std::mutex> guard(TheRegistry().lock);
    if (!TheRegistry().handles.count(handle)) return false;
    action(*handle);
    return true;
}

size_t RegisteredHandleCount() {
    std::lock_guard<std::mutex> guard(TheRegistry().lock);
    return TheRegistry().handles.size();
}

}  // namespace ZelSource
