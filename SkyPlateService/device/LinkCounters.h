#pragma once
// What went wrong on one frame's link, counted where the packet server reads it: blocks that broke a
// packet's reassembly, packets whose checksum failed, reports shorter than a block. The talk thread counts;
// the frame's health figures read them from any thread.
#include <atomic>
#include <cstdint>

namespace ZelSource {

struct LinkCounters {
    std::atomic<uint32_t> reassemblyFailures{0};
    std::atomic<uint32_t> checksumFailures{0};
    std::atomic<uint32_t> shortReports{0};

    static void Count(std::atomic<uint32_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }
};

}  // namespace ZelSource
