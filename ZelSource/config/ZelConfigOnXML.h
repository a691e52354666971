#pragma once
// The configuration store over one XML file. The file is read at construction and written back at
// destruction. A file that exists but does not parse is never overwritten: it is first renamed beside itself
// with the suffix ".unparsable" (".unparsable.1", ... when that is taken) and an Exception line says so.
#include <string>

#include "ZelSource/config/ZelConfgBase.h"
#include "ZelSource/config/ZelXmlDocument.h"

namespace ZelSource {

class ZelConfigOnXML : public ZelConfgBase {
public:
    explicit ZelConfigOnXML(std::string fileName);
    ~ZelConfigOnXML() override;  // saves
    ZelConfigOnXML(const ZelConfigOnXML&) = delete;
    ZelConfigOnXML& operator=(const ZelConfigOnXML&) = delete;

    // Reads the file; a missing one is created empty. Every read then gives its default until values are set.
    int Load() override;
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

private:
    bool KeepUnparsableFileAside();

    ZelXmlDocument document_;
    std::string fileName_;
    // Set while the file holds something that could not be read and is still in place: saving would lose it.
    bool mustNotOverwrite_ = false;
};

}  // namespace ZelSource
