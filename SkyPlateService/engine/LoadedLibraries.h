#pragma once
// Libraries that the service loads at run time stay loaded for the life of the process: functions bound
// from them may be called until the very end.
#include <string>

#include "ZelSource/platform/library.h"

namespace skyplate::service::engine {

// Loads the file by name and keeps it loaded for good; nullptr (with the loader's text logged) on failure.
ZelSource::ZelLibrary* LoadForGood(const std::string& fileName);

// Binds the export by name into a function pointer of any type; false when the library lacks it.
template <class Function>
bool BindExport(ZelSource::ZelLibrary& library, const char* name, Function& slot) {
    void* address = library.Symbol(name);
    slot = reinterpret_cast<Function>(address);
    return address != nullptr;
}

}  // namespace skyplate::service::engine
