#include "SkyPlateService/engine/LoadedLibraries.h"

#include <memory>
#include <mutex>
#include <vector>

#include "ZelSource/ZelLog.h"

namespace skyplate::service::engine {

ZelSource::ZelLibrary* LoadForGood(const std::string& fileName) {
    // Never destroyed: a library must not be unloaded under a thread that still runs at exit.
    static auto* lock = new std::mutex;
    static auto* libraries = new std::vector<std::unique_ptr<ZelSource::ZelLibrary>>;
    auto library = std::make_unique<ZelSource::ZelLibrary>();
    if (!library->Load(fileName)) {
        ZEL_EXCEPTION(L"Unable to load %s: %s", fileName.c_str(), library->LastError().c_str());
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(*lock);
    libraries->push_back(std::move(library));
    return libraries->back().get();
}

}  // namespace skyplate::service::engine
