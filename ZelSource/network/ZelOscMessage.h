#pragma once
// An OSC message: an address and an ordered list of arguments that the message owns. Readers get each
// argument as the type they want; a conversion or a mismatch is told on standard error.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ZelSource/network/ZelOscArg.h"

namespace ZelSource {

class ZelOscMessage {
public:
    ZelOscMessage() = default;
    ZelOscMessage(const ZelOscMessage& other);
    ZelOscMessage& operator=(const ZelOscMessage& other);
    ZelOscMessage(ZelOscMessage&&) noexcept = default;
    ZelOscMessage& operator=(ZelOscMessage&&) noexcept = default;

    void SetAddress(std::string address) { address_ = std::move(address); }
    const std::string& GetAddress() const { return address_; }
    // Deletes the arguments and empties the address.
    void Clear();

    void AddIntArg(int32_t value);
    void AddFloatArg(float value);
    void AddStringArg(std::string value);

    int GetNumArgs() const { return static_cast<int>(args_.size()); }
    // The argument's type code; 6 for an index out of range, after a line on standard error.
    int GetArgType(int index) const;
    const ZelOscArg& GetArg(int index) const { return *args_.at(static_cast<size_t>(index)); }

    int32_t GetArgAsInt32(int index) const;       // a float is truncated; anything else gives 0
    float GetArgAsFloat(int index) const;         // an int32 is converted; anything else gives 0
    std::string GetArgAsString(int index) const;  // numbers are printed; anything else gives ""

private:
    std::string address_;
    std::vector<std::unique_ptr<ZelOscArg>> args_;
};

}  // namespace ZelSource
