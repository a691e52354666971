#pragma once

namespace ZelSource {

// Root of the framework classes.
class ZelObj {
public:
    virtual ~ZelObj() = default;
};

}  // namespace ZelSource
