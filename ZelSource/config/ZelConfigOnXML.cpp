#include "ZelSource/config/ZelConfigOnXML.h"

#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include "ZelSource/ZelLog.h"
#include "ZelSource/ZelPath.h"

namespace ZelSource {

namespace {
constexpr int kMostKeptAside = 100;  // ".unparsable", ".unparsable.1" ... ".unparsable.99"

bool PathExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::wstring Wide(const std::string& text) { return ZelUtf8ToWide(text); }
}  // namespace

ZelConfigOnXML::ZelConfigOnXML(std::string fileName) : fileName_(std::move(fileName)) { Load(); }

ZelConfigOnXML::~ZelConfigOnXML() { Save(); }

int ZelConfigOnXML::Load() {
    mustNotOverwrite_ = false;
    if (document_.Load(fileName_)) return 1;
    switch (document_.LastLoadOutcome()) {
        case ZelXmlLoadOutcome::Missing:
            ZelFileCreate(fileName_, false);  // logs "ZelFileCreate failed" itself
            break;
        case ZelXmlLoadOutcome::Malformed:
            if (KeepUnparsableFileAside())
                ZelFileCreate(fileName_, false);
            else
                mustNotOverwrite_ = true;
            break;
        case ZelXmlLoadOutcome::Unreadable:
            ZEL_EXCEPTION(L"Configuration file %ls cannot be read (%ls), it will not be written",
                          Wide(fileName_).c_str(), Wide(document_.LastLoadError()).c_str());
            mustNotOverwrite_ = true;
            break;
        case ZelXmlLoadOutcome::Empty:
        case ZelXmlLoadOutcome::Parsed:
            break;
    }
    return document_.Load(fileName_) ? 1 : 0;
}

bool ZelConfigOnXML::KeepUnparsableFileAside() {
    std::string reason = document_.LastLoadError();
    for (int attempt = 0; attempt < kMostKeptAside; ++attempt) {
        std::string aside = fileName_ + ".unparsable" + (attempt ? "." + std::to_string(attempt) : std::string());
        if (PathExists(aside)) continue;  // an earlier unreadable file is kept too
        if (std::rename(fileName_.c_str(), aside.c_str()) != 0) break;
        ZEL_EXCEPTION(L"Configuration file %ls does not parse (%ls), kept as %ls", Wide(fileName_).c_str(),
                      Wide(reason).c_str(), Wide(aside).c_str());
        return true;
    }
    ZEL_EXCEPTION_ERR(L"Configuration file %ls does not parse (%ls) and cannot be kept aside, it will not be written",
                      Wide(fileName_).c_str(), Wide(reason).c_str());
    return false;
}

int ZelConfigOnXML::Save() {
    if (mustNotOverwrite_) {
        ZEL_EXCEPTION(L"Configuration file %ls left as it is: it could not be read", Wide(fileName_).c_str());
        return 1;
    }
    document_.Save(fileName_);  // logs its own failure
    return 1;
}

int32_t ZelConfigOnXML::CountTags(std::string path) { return document_.CountTags(path); }

int32_t ZelConfigOnXML::SetString(std::string path, ZelText value, int32_t index) {
    return document_.SetString(path, value, index);
}

int32_t ZelConfigOnXML::SetFloat(std::string path, double value, int32_t index) {
    return document_.SetFloat(path, value, index);
}

int32_t ZelConfigOnXML::SetInt(std::string path, int32_t value, int32_t index) {
    return document_.SetInt(path, value, index);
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

bool ZelConfigOnXML::PushTag(std::string path, int32_t index) { return document_.PushTag(path, index); }

int32_t ZelConfigOnXML::PopTag() { return document_.PopTag(); }

}  // namespace ZelSource
