#pragma once
// A byte channel.
#include <cstdint>

namespace ZelSource {

class ZelIO {
public:
    virtual ~ZelIO() = default;
    virtual int Read(uint8_t* buffer, int length) = 0;         // [0] bytes read; 0 when nothing was read
    virtual int Write(const uint8_t* buffer, int length) = 0;  // [1] bytes written; 0 on failure
};

}  // namespace ZelSource
