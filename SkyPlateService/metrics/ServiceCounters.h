#pragma once
// The service's own figures for its metrics: RPC requests and refusals, counted where they happen, and
// the number of XML stream clients, read through a function that the host sets once the stream runs.
// Thread-safe.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace skyplate::service::metrics {

struct ServiceCounters {
    std::atomic<uint64_t> rpcRequests{0};
    std::atomic<uint64_t> rpcRefusals{0};
};

ServiceCounters& TheServiceCounters();
// When the program started (for the uptime).
std::chrono::steady_clock::time_point ProgramStarted();
inline void CountRpcRequest() { TheServiceCounters().rpcRequests.fetch_add(1, std::memory_order_relaxed); }
inline void CountRpcRefusal() { TheServiceCounters().rpcRefusals.fetch_add(1, std::memory_order_relaxed); }

// How many clients the XML touch stream serves now; an empty function (the default) reads as none.
void SetXmlClientCounter(std::function<size_t()> counter);
size_t XmlClients();

}  // namespace skyplate::service::metrics
