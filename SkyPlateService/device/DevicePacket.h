#pragma once
// One reassembled packet from the frame: owned by the queue that holds it, then by whoever takes it out.
#include <cstdint>
#include <vector>

namespace ZelSource {

struct DevicePacket {
    std::vector<uint8_t> data;  // block count x 59 bytes, the unused tail of the last block included
    int length = 0;             // bytes of data
    int identifier = 0;         // packet identifier
    int subCode = 0;            // low nibble of block byte 2 of the last block
    uint32_t queuedTick = 0;    // when it entered its queue (tick count, ms)
    int64_t arrivalNs = 0;      // CLOCK_MONOTONIC when its last report was read (the scan's own time)
};

}  // namespace ZelSource
