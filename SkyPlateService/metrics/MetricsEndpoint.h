#pragma once
// The service's metrics for Prometheus: an HTTP endpoint ("/metrics", prometheus-cpp's embedded server)
// that serves each frame's health figures with a `frame` label and the service's own figures. Off unless
// the configuration sets "MetricsPort"; it binds "MetricsAddress" (127.0.0.1 unless set).
#include <string>

namespace skyplate::service::metrics {

extern const char* const kMetricsPortKey;     // "Configuration:MetricsPort"
extern const char* const kMetricsAddressKey;  // "Configuration:MetricsAddress"
extern const char* const kDefaultMetricsAddress;

struct MetricsSettings {
    int port = 0;  // 0: off
    std::string address = kDefaultMetricsAddress;
};

// The settings from the two keys' texts; a bad value is logged and leaves the endpoint off (port) or on
// 127.0.0.1 (address).
MetricsSettings MetricsSettingsFrom(const std::string& portText, const std::string& addressText);

// Starts the endpoint when the settings switch it on; false (logged) when its address cannot be bound.
// The service runs on without it.
bool StartMetricsEndpoint(const MetricsSettings& settings);
void StopMetricsEndpoint();

}  // namespace skyplate::service::metrics
