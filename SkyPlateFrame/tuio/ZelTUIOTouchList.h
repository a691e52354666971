#pragma once
// The touches of one packet of the XML touch stream, in stream order.
//
// A std::vector behind the operations the receiver and its callers use (Clear, Add, At, Count, Find):
// a packet carries at most a few hundred touches, so a growable array of fixed chunks buys nothing here.
// Not thread-safe: the receiver writes it on its own thread and callers read it inside the callback.
#include <cstdint>
#include <vector>

namespace ZelSource {

// One touch as the stream's set message carries it.
struct ZelTUIOTouch_Ele {
    int32_t sessionId = 0;
    float x = 0;          // 0..1 across the frame
    float y = 0;          // 0..1 down the frame
    float velocityX = 0;  // sent as 0
    float velocityY = 0;  // sent as 0
    float area = 0;
    float width = 0;
    float height = 0;
};

class ZelTUIOTouchList {
public:
    void Clear() { elements_.clear(); }
    void Add(const ZelTUIOTouch_Ele& element) { elements_.push_back(element); }
    // Element i, or none when i is outside the list.
    const ZelTUIOTouch_Ele* At(int i) const {
        return i >= 0 && i < Count() ? &elements_[static_cast<size_t>(i)] : nullptr;
    }
    int Count() const { return static_cast<int>(elements_.size()); }
    // The element with that session identifier, searching from the end; none when absent.
    const ZelTUIOTouch_Ele* Find(int32_t sessionId) const {
        for (auto it = elements_.rbegin(); it != elements_.rend(); ++it)
            if (it->sessionId == sessionId) return &*it;
        return nullptr;
    }

private:
    std::vector<ZelTUIOTouch_Ele> elements_;
};

}  // namespace ZelSource
