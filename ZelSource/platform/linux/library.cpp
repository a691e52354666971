/*
 * Wraps a dynamic library handle from dlopen. A ZelLibrary holds at most one library: Load unloads
 * the previous one first, and the destructor unloads the last. Failures of Load and Symbol leave
 * the loader's message in lastError_ instead of throwing.
 */
#include "ZelSource/platform/library.h"

#include <dlfcn.h>
#include <link.h>

namespace ZelSource {

ZelLibrary::~ZelLibrary() { Unload(); }

bool ZelLibrary::Load(const std::string& fileName) {
    Unload();
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at
    // the first call. RTLD_LOCAL keeps the library's symbols from binding libraries loaded later.
    handle_ = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* error = dlerror();
        lastError_ = error ? error : "unknown loader error";
        return false;
    }
    lastError_.clear();
    return true;
}

std::string ZelLibrary::Path() const {
    link_map* map = nullptr;
    if (!handle_ || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    return map->l_name;
}

void ZelLibrary::Unload() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

void* ZelLibrary::Symbol(const char* exportName) {
    if (!handle_) {
        lastError_ = "library not loaded";
        return nullptr;
    }
    // Clears any pending loader error so that the dlerror after dlsym belongs to this lookup.
    dlerror();
    void* address = dlsym(handle_, exportName);
    if (!address) {
        const char* error = dlerror();
        lastError_ = error ? error : std::string("export not found: ") + exportName;
    }
    return address;
}

}  // namespace ZelSource
