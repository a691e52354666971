#pragma once
// Effects block, 36 bytes: answer of PACKET_IDEN_GET_EFFECTS, payload of _SET_EFFECTS.
#include <cstddef>
#include <cstdint>

namespace skyplate::protocol {

struct EffectsBlock {
    static constexpr size_t kSize = 36;

    int32_t maxBlobs = 0;
    float minBlobSize = 0;
    float maxBlobSize = 0;
    float maxBlobDistance = 0;     // jump limit
    int32_t rightClick = 0;        // "RClick": right click by holding
    int32_t rightClickDelay = 0;   // "RClick Delay", ms
    float rightClickRange = 0;     // "RClick Range"
    int32_t doubleClickDelay = 0;  // "DClick Delay", ms
    int32_t smooth = 0;            // "Smooth"

    template <class Block, class Io>
    static void Layout(Block& b, Io& io) {
        io.Field(0, b.maxBlobs);
        io.Field(4, b.minBlobSize);
        io.Field(8, b.maxBlobSize);
        io.Field(12, b.maxBlobDistance);
        io.Field(16, b.rightClick);
        io.Field(20, b.rightClickDelay);
        io.Field(24, b.rightClickRange);
        io.Field(28, b.doubleClickDelay);
        io.Field(32, b.smooth);
    }
};

}  // namespace skyplate::protocol
