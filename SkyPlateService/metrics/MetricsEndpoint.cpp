/*
 * Turns the two configuration texts into settings and starts or stops the metrics HTTP server.
 * MetricsSettingsFrom only checks and parses the texts. StartMetricsEndpoint builds a
 * prometheus::Exposer bound to address:port and registers one HealthCollectable with it.
 * StopMetricsEndpoint drops both. The exposer and the collectable live in a single function-local
 * static Endpoint, and its mutex serialises start and stop.
 */
#include "SkyPlateService/metrics/MetricsEndpoint.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <mutex>

#include <prometheus/exposer.h>

#include "SkyPlateService/metrics/HealthCollectable.h"
#include "ZelSource/ZelLog.h"

namespace skyplate::service::metrics {

const char* const kMetricsPortKey = "Configuration:MetricsPort";
const char* const kMetricsAddressKey = "Configuration:MetricsAddress";
const char* const kDefaultMetricsAddress = "127.0.0.1";

namespace {

constexpr const char* kServerThreads = "2";
constexpr const char* kRequestTimeoutMs = "5000";  // a client that sends half a request is not waited on longer

// Holds the running server and the collectable handed to it, both empty while the endpoint is off.
struct Endpoint {
    std::mutex lock;
    std::unique_ptr<prometheus::Exposer> exposer;
    std::shared_ptr<HealthCollectable> collectable;
};

// A function-local static is built on its first call, and C++ makes that first initialisation
// thread-safe.
Endpoint& TheEndpoint() {
    static Endpoint endpoint;
    return endpoint;
}

}  // namespace

MetricsSettings MetricsSettingsFrom(const std::string& portText, const std::string& addressText) {
    MetricsSettings settings;
    if (!portText.empty()) {
        char* end = nullptr;
        // Base 10; `end` stops at the first character that is not part of the number, so "94x"
        // leaves it on 'x' and is refused. Out-of-range text such as "99999999999999999999"
        // returns LONG_MAX, which the range check below also refuses.
        const long port = std::strtol(portText.c_str(), &end, 10);
        // A refused port leaves settings.port at 0, which keeps the endpoint off. The text "0" is
        // accepted, but it also means off.
        if (*end == '\0' && port >= 0 && port <= 65535)
            settings.port = static_cast<int>(port);
        else
            ZEL_EXCEPTION(L"%s: \"%s\" is no port (0..65535), the metrics endpoint stays off", kMetricsPortKey,
                          portText.c_str());
    }
    in_addr parsed{};
    if (!addressText.empty()) {
        if (inet_pton(AF_INET, addressText.c_str(), &parsed) == 1)
            settings.address = addressText;
        else
            ZEL_EXCEPTION(L"%s: \"%s\" is no IPv4 address, the metrics endpoint stays on %s", kMetricsAddressKey,
                          addressText.c_str(), kDefaultMetricsAddress);
    }
    return settings;
}

bool StartMetricsEndpoint(const MetricsSettings& settings) {
    // Off is not a failure, so the caller sees true and nothing is bound.
    if (settings.port == 0) return true;
    Endpoint& endpoint = TheEndpoint();
    std::lock_guard<std::mutex> guard(endpoint.lock);
    const std::string bind = settings.address + ":" + std::to_string(settings.port);
    try {
        endpoint.exposer = std::make_unique<prometheus::Exposer>(std::vector<std::string>{
            "listening_ports", bind, "num_threads", kServerThreads, "request_timeout_ms", kRequestTimeoutMs});
        endpoint.collectable = std::make_shared<HealthCollectable>();
        endpoint.exposer->RegisterCollectable(endpoint.collectable);
    } catch (const std::exception& error) {
        // Any exposer left in the endpoint is dropped, so a failed start leaves no server behind.
        endpoint.exposer.reset();
        ZEL_EXCEPTION(L"Metrics endpoint on %s failed: %s", bind.c_str(), error.what());
        return false;
    }
    ZEL_INFO(L"Metrics endpoint on http://%s/metrics", bind.c_str());
    return true;
}

void StopMetricsEndpoint() {
    Endpoint& endpoint = TheEndpoint();
    std::lock_guard<std::mutex> guard(endpoint.lock);
    endpoint.exposer.reset();  // stops the server threads
    // Calling stop without a start is harmless: resetting empty pointers does nothing.
    endpoint.collectable.reset();
}

}  // namespace skyplate::service::metrics
