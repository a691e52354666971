/*
 * Builds the service's Prometheus scrape. For each infrared frame in engine::AllFrameHealth, it
 * turns the frame's health report into gauges and counters labelled with the frame's identifier.
 * It then adds service-wide figures: uptime, armed frames, RPC counters, XML clients and resident
 * memory. Families groups samples by metric name, so every frame's sample of one metric joins one
 * family under its own frame label. Collect reads the steady clock once and uses that moment for
 * every frame's report and for the uptime.
 */
#include "SkyPlateService/metrics/HealthCollectable.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "Protocol/FrameHealthReport.h"
#include "SkyPlateService/engine/FrameHealthBoard.h"
#include "SkyPlateService/metrics/ServiceCounters.h"

namespace skyplate::service::metrics {

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;
using protocol::BeamState;
using protocol::FrameHealthReport;

// The families of one scrape, by name, each made on first use.
class Families {
public:
    void Gauge(const char* name, const char* help, double value, const std::string& frame = {}) {
        Add(name, help, MetricType::Gauge, frame).gauge.value = value;
    }
    void Counter(const char* name, const char* help, double value, const std::string& frame = {}) {
        Add(name, help, MetricType::Counter, frame).counter.value = value;
    }
    std::vector<MetricFamily> Take() { return std::move(families_); }

private:
    // A linear search by name; a name seen before gets one more sample, so a second frame adds a
    // labelled sample to the existing family, and the first call's help and type stay.
    ClientMetric& Add(const char* name, const char* help, MetricType type, const std::string& frame) {
        MetricFamily* family = nullptr;
        for (MetricFamily& f : families_)
            if (f.name == name) family = &f;
        if (!family) {
            families_.push_back({name, help, type, {}});
            // back() is taken after the push_back, so the pointer is valid until the next push,
            // which happens only in a later call.
            family = &families_.back();
        }
        family->metric.emplace_back();
        // Service-wide figures pass no frame and get no label.
        if (!frame.empty()) family->metric.back().label.push_back({"frame", frame});
        return family->metric.back();
    }
    std::vector<MetricFamily> families_;
};

// Counts over both LED rows, X then Y; each state byte is mapped through protocol::StateOf and
// each match adds 1: 2 matches in X and 1 in Y give 3.
int CountState(const FrameHealthReport& r, BeamState wanted) {
    int count = 0;
    for (const auto* row : {&r.ledsX, &r.ledsY})
        for (uint8_t state : *row) count += protocol::StateOf(state) == wanted;
    return count;
}

void AddFrame(Families& out, const std::string& frame, const FrameHealthReport& r) {
    out.Gauge("skyplate_frame_armed", "1 while the frame's session is armed and scanning", r.armed, frame);
    out.Counter("skyplate_scans_total", "Scans the service received from the frame", r.scansTotal, frame);
    out.Gauge("skyplate_scans_per_second", "Scans received over the last second", r.scansPerSecond, frame);
    out.Gauge("skyplate_scans_per_second_since_arming", "Mean scan rate since the session was armed",
              r.scansPerSecondSinceArming, frame);
    // A negative secondsSinceLastScan leaves this gauge out for the frame.
    if (r.secondsSinceLastScan >= 0)
        out.Gauge("skyplate_last_scan_age_seconds", "Time since the frame's last scan", r.secondsSinceLastScan, frame);
    // The three states are distinct values, so each LED is counted at most once: 3 blocked, 1
    // learned-blocked and 2 dead give 6.
    out.Gauge("skyplate_beams_blocked",
              "LEDs whose straight beam does not come through: blocked in at least 90 % of the recent scans, "
              "masked by the learned background, or from a dead LED",
              CountState(r, BeamState::Blocked) + CountState(r, BeamState::LearnedBlocked) +
                  CountState(r, BeamState::Dead),
              frame);
    out.Gauge("skyplate_beams_intermittent", "LEDs whose straight beam arrived in 11..89 % of the recent scans",
              CountState(r, BeamState::Intermittent), frame);
    out.Gauge("skyplate_beams_masked", "LEDs whose straight beam the learned background mask has as blocked",
              r.maskedLeds, frame);
    out.Gauge("skyplate_leds_dead", "LEDs that sent no beam at all since arming", CountState(r, BeamState::Dead),
              frame);
    out.Gauge("skyplate_beams_never_arrived", "LEDs whose straight beam never arrived since arming",
              r.straightNeverArrived, frame);
    out.Gauge("skyplate_oblique_coverage_ratio", "Share of the oblique beams ever seen that arrived in the last scan",
              r.obliqueCoverage, frame);
    out.Counter("skyplate_reassembly_failures_total", "Blocks that broke a packet's reassembly", r.reassemblyFailures,
                frame);
    out.Counter("skyplate_checksum_failures_total", "Packets whose checksum failed", r.checksumFailures, frame);
    out.Counter("skyplate_short_reports_total", "Reports shorter than a block", r.shortReports, frame);
    out.Counter("skyplate_watchdog_feeds_total", "Watchdog feeds sent to the frame", r.watchdogFeeds, frame);
    out.Counter("skyplate_frame_resets_total", "Times the frame left while armed (its own restart, or the cable)",
                r.frameResets, frame);
    out.Counter("skyplate_session_restarts_total", "Sessions of the frame after its first", r.sessionRestarts, frame);
    out.Gauge("skyplate_touches", "Touches down now", r.touchesNow, frame);
    out.Gauge("skyplate_touches_last_minute", "Touches that started in the last minute", r.touchesPerMinute, frame);
}

// statm's second field is resident pages, so bytes are pages times page size: 2500 pages of 4096
// bytes give 10240000; an unreadable or unparsed file gives 0.
double ResidentBytes() {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    const bool read = std::fscanf(statm, "%ld %ld", &pages, &resident) == 2;
    std::fclose(statm);
    return read ? double(resident) * double(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

std::vector<MetricFamily> HealthCollectable::Collect() const {
    Families out;
    // One clock reading, so every report and the uptime describe the same moment.
    const auto now = std::chrono::steady_clock::now();
    int armed = 0;
    for (const auto& health : engine::AllFrameHealth()) {
        const FrameHealthReport report = health->Report(now);
        if (!report.infrared) continue;  // a camera frame: no beams, no figures
        // Only infrared frames reach this line, so skyplate_frames counts armed infrared frames
        // and not all frames.
        armed += report.armed;
        AddFrame(out, health->Identifier(), report);
    }
    const ServiceCounters& counters = TheServiceCounters();
    out.Gauge("skyplate_uptime_seconds", "Time since the service started",
              std::chrono::duration<double>(now - ProgramStarted()).count());
    out.Gauge("skyplate_frames", "Infrared frames whose session is armed", armed);
    // Each atomic counter is loaded on its own, so two counters are not read at one instant.
    out.Counter("skyplate_rpc_requests_total", "Requests on the RPC channel", double(counters.rpcRequests.load()));
    out.Counter("skyplate_rpc_refusals_total", "RPC requests refused to a peer without access",
                double(counters.rpcRefusals.load()));
    out.Gauge("skyplate_xml_clients", "Clients of the XML touch stream", double(XmlClients()));
    out.Gauge("skyplate_resident_memory_bytes", "Resident memory of the service", ResidentBytes());
    return out.Take();
}

}  // namespace skyplate::service::metrics
