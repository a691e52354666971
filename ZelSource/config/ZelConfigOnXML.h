#pragma once
// The configuration store over one XML file, shared with other writers (the builder's "/SetCfg", an
// installer, an administrator's editor). The file is read at construction; the store remembers the values
// written through it, and Save (also at destruction) writes only those: under the configuration file lock
// it reads the file as it is on disk now, applies them to it and replaces the file. Nothing is written
// when nothing was set, so whatever others wrote meanwhile stays.
//
// A file that exists but does not parse (broken XML, a NUL byte, nested too deeply, too large) is never
// overwritten: it is first renamed beside itself with the suffix ".unparsable" (".unparsable.1", ... when
// that is taken) and an Exception line says so. Temporary files that an interrupted save left beside the
// file ("Configuration.xml.saving-XXXXXX", plain files of our own user) are removed when the store is
// loaded; nothing else is. Without the configuration file lock nothing is written (logged): the values stay
// for the next Save.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ZelSource/config/ZelConfgBase.h"
#include "ZelSource/config/ZelXmlDocument.h"

namespace ZelSource {

class ZelConfigOnXML : public ZelConfgBase {
public:
    // How long the store waits for another writer's lock before it gives up (logged; nothing written).
    static constexpr unsigned kLockWaitMs = 500;

    explicit ZelConfigOnXML(std::string fileName);
    ~ZelConfigOnXML() override;  // saves what was set
    ZelConfigOnXML(const ZelConfigOnXML&) = delete;
    ZelConfigOnXML& operator=(const ZelConfigOnXML&) = delete;

    // Reads the file; a missing one is created empty. Every read then gives its default until values are
    // set. Forgets values set before and not saved.
    int Load() override;
    // Merges the values set since the last Load or Save into the file as it is now; returns 1.
    int Save() override;
    int32_t CountTags(std::string path) override;
    int32_t SetString(std::string path, ZelText value, int32_t index) override;
    int32_t SetFloat(std::string path, double value, int32_t index) override;
    int32_t SetInt(std::string path, int32_t value, int32_t index) override;
    ZelText GetString(std::string path, ZelText defaultValue, int32_t index) override;
    float GetFloat(std::string path, double defaultValue, int32_t index) override;
    int32_t GetInt(std::string path, int32_t defaultValue, int32_t index) override;
    bool PushTag(std::string path, int32_t index) override;
    int32_t PopTag() override;

    // Creates the element (empty) below the cursor unless one of that name exists; on save it is created
    // only if the file has none by then, so that it never empties an element another writer filled.
    void EnsureElement(const std::string& path);
    // Whether values were set that are not saved yet.
    bool HasUnsavedValues() const { return !pending_.empty(); }

private:
    using CursorStep = std::pair<std::string, int32_t>;  // a PushTag's path and index
    // One value set through the store, to be written again into the file as it is when saving.
    struct PendingWrite {
        std::vector<CursorStep> cursor;
        std::function<void(ZelXmlDocument&)> apply;
    };

    // Reads the file into document; a file that does not parse is kept aside. False when the file is
    // there but may not be written over (unreadable, or unparsable and not kept aside).
    bool ReadFile(ZelXmlDocument& document);
    bool KeepUnparsableFileAside(const std::string& reason);
    void RemoveStaleTemporaries();
    int32_t Remember(int32_t result, std::function<void(ZelXmlDocument&)> apply);

    ZelXmlDocument document_;
    std::string fileName_;
    std::vector<CursorStep> cursor_;
    std::vector<PendingWrite> pending_;
};

}  // namespace ZelSource
