#pragma once
// The arguments of an OSC message: the base answers "none"; three kinds carry a value.
#include <cstdint>
#include <string>

namespace ZelSource {

enum ZelOscArgType : int {
    OSC_TYPE_NONE = 0,
    OSC_TYPE_INT32 = 1,
    OSC_TYPE_FLOAT = 2,
    OSC_TYPE_STRING = 3,
    OSC_TYPE_OUT_OF_RANGE = 6,  // what a message answers for an index it does not have
};

class ZelOscArg {
public:
    virtual ~ZelOscArg() = default;
    virtual int GetType() const { return OSC_TYPE_NONE; }
    virtual std::string GetTypeName() const { return "none"; }
};

class ZelOscArgInt32 : public ZelOscArg {
public:
    explicit ZelOscArgInt32(int32_t value) : value(value) {}
    int GetType() const override { return OSC_TYPE_INT32; }
    std::string GetTypeName() const override { return "int32"; }
    int32_t value;
};

class ZelOscArgFloat : public ZelOscArg {
public:
    explicit ZelOscArgFloat(float value) : value(value) {}
    int GetType() const override { return OSC_TYPE_FLOAT; }
    std::string GetTypeName() const override { return "float"; }
    float value;
};

class ZelOscArgString : public ZelOscArg {
public:
    explicit ZelOscArgString(std::string value) : value(std::move(value)) {}
    int GetType() const override { return OSC_TYPE_STRING; }
    std::string GetTypeName() const override { return "string"; }
    std::string value;
};

}  // namespace ZelSource
