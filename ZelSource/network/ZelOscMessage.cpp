/*
 * Deep-copies and reads the arguments of an OSC message. Copying goes through CopyArg, which
 * rebuilds each argument from its type code, so a copy shares no argument object with its source.
 * Each GetArgAs reader first asks GetArgType, which checks the index. It then returns the stored
 * value, converts a number with a warning on standard error, or reports an error and returns 0 or
 * an empty string.
 */
#include "ZelSource/network/ZelOscMessage.h"

#include <cstdint>
#include <cstdio>

namespace ZelSource {

namespace {

// The type code picks the concrete class, so the static_cast in each case matches the object's
// real type. An unknown code gives a plain ZelOscArg that answers OSC_TYPE_NONE.
std::unique_ptr<ZelOscArg> CopyArg(const ZelOscArg& arg) {
    switch (arg.GetType()) {
        case OSC_TYPE_INT32:
            return std::make_unique<ZelOscArgInt32>(static_cast<const ZelOscArgInt32&>(arg).value);
        case OSC_TYPE_FLOAT:
            return std::make_unique<ZelOscArgFloat>(static_cast<const ZelOscArgFloat&>(arg).value);
        case OSC_TYPE_STRING:
            return std::make_unique<ZelOscArgString>(static_cast<const ZelOscArgString&>(arg).value);
        default:
            return std::make_unique<ZelOscArg>();
    }
}

// Truncation towards zero; a value no int32 can hold (or NaN) gives the nearest end (or 0) rather
// than an undefined conversion.
int32_t TruncateToInt32(float value) {
    // Only NaN compares unequal to itself. 2147483648.0f is exactly 2^31, so 3e9f gives INT32_MAX
    // and -3e9f gives INT32_MIN, while 3.9f and -3.9f reach the cast and give 3 and -3.
    if (!(value == value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

ZelOscMessage::ZelOscMessage(const ZelOscMessage& other) : address_(other.address_) {
    args_.reserve(other.args_.size());
    for (const auto& arg : other.args_) args_.push_back(CopyArg(*arg));
}

ZelOscMessage& ZelOscMessage::operator=(const ZelOscMessage& other) {
    // A full copy is built first and then move-assigned, so the old arguments are released only
    // once the copy exists.
    if (this != &other) *this = ZelOscMessage(other);
    return *this;
}

void ZelOscMessage::Clear() {
    address_.clear();
    args_.clear();
}

void ZelOscMessage::AddIntArg(int32_t value) { args_.push_back(std::make_unique<ZelOscArgInt32>(value)); }
void ZelOscMessage::AddFloatArg(float value) { args_.push_back(std::make_unique<ZelOscArgFloat>(value)); }
void ZelOscMessage::AddStringArg(std::string value) {
    args_.push_back(std::make_unique<ZelOscArgString>(std::move(value)));
}

int ZelOscMessage::GetArgType(int index) const {
    if (index < 0 || index >= GetNumArgs()) {
        std::fprintf(stderr, "ZelOscMessage::getArgType: index %d out of bounds\n", index);
        return OSC_TYPE_OUT_OF_RANGE;
    }
    return args_[static_cast<size_t>(index)]->GetType();
}

int32_t ZelOscMessage::GetArgAsInt32(int index) const {
    // For an index out of range, GetArgType prints its out-of-bounds line at each of the two
    // checks, then the error line follows and 0 is returned.
    if (GetArgType(index) == OSC_TYPE_INT32) return static_cast<const ZelOscArgInt32&>(GetArg(index)).value;
    if (GetArgType(index) == OSC_TYPE_FLOAT) {
        std::fprintf(stderr, "ZelOscMessage:getArgAsInt32: warning: converting int32 to float for argument %i\n",
                     index);
        return TruncateToInt32(static_cast<const ZelOscArgFloat&>(GetArg(index)).value);
    }
    std::fprintf(stderr, "ZelOscMessage:getArgAsInt32: error: argument %i is not a number\n", index);
    return 0;
}

float ZelOscMessage::GetArgAsFloat(int index) const {
    if (GetArgType(index) == OSC_TYPE_FLOAT) return static_cast<const ZelOscArgFloat&>(GetArg(index)).value;
    if (GetArgType(index) == OSC_TYPE_INT32) {
        std::fprintf(stderr, "ZelOscMessage:getArgAsFloat: warning: converting float to int32 for argument %i\n",
                     index);
        // Above 2^24 the nearest float is returned; for example, 16777217 gives 16777216.0f.
        return static_cast<float>(static_cast<const ZelOscArgInt32&>(GetArg(index)).value);
    }
    std::fprintf(stderr, "ZelOscMessage:getArgAsFloat: error: argument %i is not a number\n", index);
    return 0;
}

std::string ZelOscMessage::GetArgAsString(int index) const {
    if (GetArgType(index) == OSC_TYPE_STRING) return static_cast<const ZelOscArgString&>(GetArg(index)).value;
    char printed[64];
    if (GetArgType(index) == OSC_TYPE_FLOAT) {
        std::fprintf(stderr, "ZelOscMessage:getArgAsString: warning: converting float to string for argument %i\n",
                     index);
        // %f always prints six decimals, so 1.5f gives "1.500000". snprintf never writes past the
        // 64 bytes.
        std::snprintf(printed, sizeof printed, "%f", static_cast<const ZelOscArgFloat&>(GetArg(index)).value);
        return printed;
    }
    if (GetArgType(index) == OSC_TYPE_INT32) {
        std::fprintf(stderr, "ZelOscMessage:getArgAsString: warning: converting int32 to string for argument %i\n",
                     index);
        std::snprintf(printed, sizeof printed, "%i", static_cast<const ZelOscArgInt32&>(GetArg(index)).value);
        return printed;
    }
    std::fprintf(stderr, "ZelOscMessage:getArgAsString: error: argument %i is not a string\n", index);
    return {};
}

}  // namespace ZelSource
