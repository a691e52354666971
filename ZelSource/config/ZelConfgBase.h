#pragma once
// The configuration store as the programs see it: named values addressed by colon-separated element paths
// ("Configuration:Version"). Paths are taken by value; index selects among elements of the same name.
#include <cstdint>
#include <string>

#include "ZelSource/ZelText.h"

namespace ZelSource {

class ZelConfgBase {
public:
    virtual ~ZelConfgBase() = default;
    virtual int Load() = 0;  // 1 when the stored values could be read
    virtual int Save() = 0;  // 1
    virtual int32_t CountTags(std::string path) = 0;
    // Each write returns the position of the path's first element among its namesakes, -1 when nothing was
    // written.
    virtual int32_t SetString(std::string path, ZelText value, int32_t index) = 0;
    virtual int32_t SetFloat(std::string path, double value, int32_t index) = 0;
    virtual int32_t SetInt(std::string path, int32_t value, int32_t index) = 0;
    // Each read gives the default when the value is not there.
    virtual ZelText GetString(std::string path, ZelText defaultValue, int32_t index) = 0;
    virtual float GetFloat(std::string path, double defaultValue, int32_t index) = 0;
    virtual int32_t GetInt(std::string path, int32_t defaultValue, int32_t index) = 0;
    // Paths of later calls start at the element pushed; PopTag returns the new depth.
    virtual bool PushTag(std::string path, int32_t index) = 0;
    virtual int32_t PopTag() = 0;
};

}  // namespace ZelSource
