#pragma once
// Run-time loading of shared libraries by file name, binding exports by name.
#include <string>

namespace ZelSource {

class ZelLibrary {
public:
    ZelLibrary() = default;
    ~ZelLibrary();
    ZelLibrary(const ZelLibrary&) = delete;
    ZelLibrary& operator=(const ZelLibrary&) = delete;

    // Loads with the loader's own search (the programs carry an RPATH of their own folder).
    // False on failure; LastError() then holds the loader's text.
    bool Load(const std::string& fileName);
    void Unload();
    bool IsLoaded() const { return handle_ != nullptr; }
    // The file the loader chose for the loaded library (its search resolved), or empty.
    std::string Path() const;
    // The address of an export, or nullptr (LastError() says why).
    void* Symbol(const char* exportName);
    const std::string& LastError() const { return lastError_; }

private:
    void* handle_ = nullptr;
    std::string lastError_;
};

}  // namespace ZelSource
