/*
 * Keeps an in-memory document that reads and writes reach at once, plus a list of pending writes,
 * each holding the cursor steps at the time and a closure that repeats the write. Load clears that
 * list and the cursor, then reads the file. Save takes the configuration file lock, reads the file
 * afresh into a second document, replays every pending write at its recorded steps and saves the
 * result. Set calls are recorded only when the in-memory document accepted them, so a refused
 * write is never replayed.
 */
#include "ZelSource/config/ZelConfigOnXML.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelPath.h"
#include "ZelSource/config/ZelConfigFileLock.h"

namespace ZelSource {

namespace {
// When all these names are taken, the file is neither kept aside nor written over.
constexpr int kMostKeptAside = 100;  // ".unparsable", ".unparsable.1" ... ".unparsable.99"

bool PathExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::wstring Wide(const std::string& text) { return ZelUtf8ToWide(text); }

// Puts the cursor of document where the steps lead from the top; false when an element is missing.
bool MoveCursor(ZelXmlDocument& document, const std::vector<std::pair<std::string, int32_t>>& steps) {
    // PopTag returns the new depth, so popping until it gives 0 brings the cursor back to the
    // document's top before the steps are replayed.
    while (document.PopTag() > 0) {
    }
    // Steps are matched by name and index, so a write recorded under the second "Device" lands
    // under whatever is second in the file now.
    for (const auto& [path, index] : steps)
        if (!document.PushTag(path, index)) return false;
    return true;
}
}  // namespace

ZelConfigOnXML::ZelConfigOnXML(std::string fileName) : fileName_(std::move(fileName)) { Load(); }

ZelConfigOnXML::~ZelConfigOnXML() { Save(); }

int ZelConfigOnXML::Load() {
    pending_.clear();
    cursor_.clear();
    ZelConfigFileLock lock(fileName_, kLockWaitMs);
    if (lock.Held()) RemoveStaleTemporaries();  // without the lock they may be another writer's save
    // writable true with a Malformed outcome means the file was renamed aside, so its name is free
    // and an empty file is created there, as for a missing one.
    const bool writable = ReadFile(document_);
    const ZelXmlLoadOutcome outcome = document_.LastLoadOutcome();
    if (writable && (outcome == ZelXmlLoadOutcome::Missing || outcome == ZelXmlLoadOutcome::Malformed))
        ZelFileCreate(fileName_, false);  // logs "ZelFileCreate failed" itself
    return outcome == ZelXmlLoadOutcome::Parsed ? 1 : 0;
}

bool ZelConfigOnXML::ReadFile(ZelXmlDocument& document) {
    if (document.Load(fileName_)) return true;
    switch (document.LastLoadOutcome()) {
        case ZelXmlLoadOutcome::Malformed:
            return KeepUnparsableFileAside(document.LastLoadError());
        case ZelXmlLoadOutcome::Unreadable:
            ZEL_EXCEPTION(L"Configuration file %ls cannot be read (%ls), it will not be written",
                          Wide(fileName_).c_str(), Wide(document.LastLoadError()).c_str());
            return false;
        default:
            return true;  // missing or empty: nothing to lose
    }
}

bool ZelConfigOnXML::KeepUnparsableFileAside(const std::string& reason) {
    for (int attempt = 0; attempt < kMostKeptAside; ++attempt) {
        // Attempt 0 gives "Configuration.xml.unparsable"; attempt 3 gives
        // "Configuration.xml.unparsable.3".
        std::string aside = fileName_ + ".unparsable" + (attempt ? "." + std::to_string(attempt) : std::string());
        if (PathExists(aside)) continue;  // an earlier unreadable file is kept too
        // A failed rename ends the search rather than trying the next name: the file stays where
        // it is and the caller will not write over it.
        if (std::rename(fileName_.c_str(), aside.c_str()) != 0) break;
        ZEL_EXCEPTION(L"Configuration file %ls does not parse (%ls), kept as %ls", Wide(fileName_).c_str(),
                      Wide(reason).c_str(), Wide(aside).c_str());
        return true;
    }
    ZEL_EXCEPTION_ERR(L"Configuration file %ls does not parse (%ls) and cannot be kept aside, it will not be written",
                      Wide(fileName_).c_str(), Wide(reason).c_str());
    return false;
}

void ZelConfigOnXML::RemoveStaleTemporaries() {
    const size_t slash = fileName_.rfind('/');
    // For "cfg/Configuration.xml", folder is "cfg/" with its slash, ready to prefix entry names;
    // without a slash, entries are opened by their bare names.
    const std::string folder = slash == std::string::npos ? "." : fileName_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? fileName_ : fileName_.substr(slash + 1);
    DIR* directory = opendir(folder.c_str());
    if (!directory) return;
    while (const dirent* entry = readdir(directory)) {
        if (!ZelXmlDocument::IsSaveTemporaryOf(entry->d_name, base)) continue;
        const std::string path = (slash == std::string::npos ? std::string() : folder) + entry->d_name;
        struct stat info {};
        // Only a file that a writer like us made: a plain file of our own user.
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
        if (unlink(path.c_str()) == 0)
            ZEL_INFO(L"Removed %ls, left by an interrupted save", Wide(path).c_str());
        else
            ZEL_EXCEPTION_ERR(L"Removing %ls, left by an interrupted save, failed", Wide(path).c_str());
    }
    closedir(directory);
}

int ZelConfigOnXML::Save() {
    if (pending_.empty()) return 1;  // nothing of ours to write: the file stays as others left it
    ZelConfigFileLock lock(fileName_, kLockWaitMs);
    if (!lock.Held()) {  // writing anyway could undo another writer's save; kept for the next try
        ZEL_EXCEPTION(L"Configuration file %ls not written: its lock was not taken", Wide(fileName_).c_str());
        return 1;
    }
    ZelXmlDocument merged;
    // The merge starts from the file as it is now, so values others saved since this store's Load
    // survive unless a pending write names the same element.
    if (!ReadFile(merged)) {
        ZEL_EXCEPTION(L"Configuration file %ls left as it is: it could not be read", Wide(fileName_).c_str());
        return 1;
    }
    // Writes replay in the order they were made, so a later value for one element wins; one whose
    // steps no longer resolve is skipped and forgotten once the save succeeds.
    for (const PendingWrite& write : pending_) {
        if (MoveCursor(merged, write.cursor))
            write.apply(merged);
        else
            ZEL_EXCEPTION(L"A value set below an element that %ls no longer has is not written",
                          Wide(fileName_).c_str());
    }
    if (merged.Save(fileName_)) pending_.clear();  // logs its own failure; kept for the next try
    // Every path returns 1, so a caller learns of an unwritten save only from the log or
    // HasUnsavedValues.
    return 1;
}

int32_t ZelConfigOnXML::Remember(int32_t result, std::function<void(ZelXmlDocument&)> apply) {
    // A negative result means the document refused the write (empty path, bad name, too deep), so
    // there is nothing to replay.
    if (result >= 0) pending_.push_back({cursor_, std::move(apply)});
    return result;
}

void ZelConfigOnXML::EnsureElement(const std::string& path) {
    if (document_.CountTags(path) > 0) return;
    auto ensure = [path](ZelXmlDocument& document) {
        if (document.CountTags(path) == 0) document.SetString(path, ZelText(L""), 0);
    };
    ensure(document_);
    // Recorded whether or not the in-memory write took, unlike the Set calls, which pass through
    // Remember.
    pending_.push_back({cursor_, ensure});
}

int32_t ZelConfigOnXML::CountTags(std::string path) { return document_.CountTags(path); }

int32_t ZelConfigOnXML::SetString(std::string path, ZelText value, int32_t index) {
    return Remember(document_.SetString(path, value, index),
                    [=](ZelXmlDocument& document) { document.SetString(path, value, index); });
}

int32_t ZelConfigOnXML::SetFloat(std::string path, double value, int32_t index) {
    return Remember(document_.SetFloat(path, value, index),
                    [=](ZelXmlDocument& document) { document.SetFloat(path, value, index); });
}

int32_t ZelConfigOnXML::SetInt(std::string path, int32_t value, int32_t index) {
    return Remember(document_.SetInt(path, value, index),
                    [=](ZelXmlDocument& document) { document.SetInt(path, value, index); });
}

ZelText ZelConfigOnXML::GetString(std::string path, ZelText defaultValue, int32_t index) {
    return document_.GetString(path, defaultValue, index);
}

float ZelConfigOnXML::GetFloat(std::string path, double defaultValue, int32_t index) {
    return document_.GetFloat(path, defaultValue, index);
}

int32_t ZelConfigOnXML::GetInt(std::string path, int32_t defaultValue, int32_t index) {
    return document_.GetInt(path, defaultValue, index);
}

bool ZelConfigOnXML::PushTag(std::string path, int32_t index) {
    if (!document_.PushTag(path, index)) return false;
    // Recorded only after a successful push, so cursor_ stays in step with the document's depth
    // and each write's saved steps match where it was made.
    cursor_.emplace_back(path, index);
    return true;
}

int32_t ZelConfigOnXML::PopTag() {
    if (!cursor_.empty()) cursor_.pop_back();
    return document_.PopTag();
}

}  // namespace ZelSource
