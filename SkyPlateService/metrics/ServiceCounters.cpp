/*
 * Holds the service's process-wide counter state: a start time fixed during static initialisation,
 * the function-local counters, and a replaceable callback for the XML client count. A mutex guards
 * that callback, so setting and reading it from different threads don't race.
 */
#include "SkyPlateService/metrics/ServiceCounters.h"

#include <mutex>

namespace skyplate::service::metrics {

namespace {
std::mutex counterLock;  // guards xmlClientCounter
std::function<size_t()> xmlClientCounter;
// Set during this file's dynamic initialisation, before main runs.
const std::chrono::steady_clock::time_point programStarted = std::chrono::steady_clock::now();
}  // namespace

std::chrono::steady_clock::time_point ProgramStarted() { return programStarted; }

ServiceCounters& TheServiceCounters() {
    static ServiceCounters counters;
    return counters;
}

void SetXmlClientCounter(std::function<size_t()> counter) {
    std::lock_guard<std::mutex> guard(counterLock);
    xmlClientCounter = std::move(counter);
}

size_t XmlClients() {
    std::lock_guard<std::mutex> guard(counterLock);
    // The callback runs with counterLock held, so it must not call SetXmlClientCounter or
    // XmlClients itself.
    return xmlClientCounter ? xmlClientCounter() : 0;
}

}  // namespace skyplate::service::metrics
