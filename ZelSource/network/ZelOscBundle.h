#pragma once
// An OSC bundle: messages and nested bundles, each in the order they were added, held by value.
#include <vector>

#include "ZelSource/network/ZelOscMessage.h"

namespace ZelSource {

class ZelOscBundle {
public:
    void AddMessage(ZelOscMessage message) { messages_.push_back(std::move(message)); }
    void AddBundle(ZelOscBundle bundle) { bundles_.push_back(std::move(bundle)); }
    void Clear() {
        messages_.clear();
        bundles_.clear();
    }

    const std::vector<ZelOscMessage>& Messages() const { return messages_; }
    const std::vector<ZelOscBundle>& Bundles() const { return bundles_; }

private:
    std::vector<ZelOscMessage> messages_;
    std::vector<ZelOscBundle> bundles_;
};

}  // namespace ZelSource
