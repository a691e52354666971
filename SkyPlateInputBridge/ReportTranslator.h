#pragma once
// The driver device's side of the service's output reports: mouse reports drive the shared pointer,
// contact reports the touchscreen of each contact's frame (its identifier divided by 48).
//
// Every writer (one connection per frame session) has its own burst state. A complete burst that holds
// touching items names every contact its writer has down: a contact of that writer missing from it is
// lifted even without a lifted item. A burst cut short by the next one is dropped. When a writer
// disconnects, or sends nothing for kSilenceMs while it holds contacts or buttons, its contacts are lifted
// and its buttons released: nothing stays pressed after the service has gone.
//
// Not thread-safe: the bridge calls it under one lock, tests from one thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Protocol/DriverReports.h"
#include "SkyPlateInputBridge/EventSink.h"
#include "SkyPlateInputBridge/Pointer.h"
#include "SkyPlateInputBridge/Touchscreen.h"

namespace skyplate::bridge {

class ReportTranslator {
public:
    static constexpr uint32_t kSilenceMs = 250;
    static constexpr int kIdentifiersPerFrame = 48;
    static constexpr int kFrames = 5;

    using LogLine = std::function<void(const std::string& line)>;

    struct Options {
        int touchscreensAtStart = 1;          // frames whose touchscreen exists before their first touch
        std::map<int, FrameSize> frameSizes;  // by frame (0-based), for the resolution
    };

    ReportTranslator(EventSink& sink, Options options, LogLine log);

    // Makes the pointer and the first touchscreens. False, with the reason logged, when the sink cannot.
    bool Start();

    void OnReport(int writer, const uint8_t* bytes, size_t length, uint32_t nowMs);
    void OnDisconnected(int writer);
    // Lifts and releases what writers hold that have been silent for kSilenceMs by nowMs.
    void LiftSilent(uint32_t nowMs);
    // Everything up: at the bridge's stop.
    void LiftAll();

private:
    struct Writer {
        protocol::ContactBurst burst;
        std::vector<protocol::DriverContact> items;  // of the burst in progress
        std::set<int> contacts;                      // identifiers it has down
        bool pressedButtons = false;                 // the pointer's buttons are down because of it
        uint32_t lastReportMs = 0;
        long dropped = 0;
    };

    void OnMouse(Writer& writer, const protocol::DriverMouse& mouse);
    void OnContacts(int writerId, Writer& writer, const protocol::DriverReport& report);
    void ApplyBurst(int writerId, Writer& writer);
    void LiftWriter(Writer& writer);
    void Announce(const std::string& what, const EventDevice& device);
    void Drop(int writerId, Writer& writer, const std::string& why);
    Touchscreen* TouchscreenOf(int frame);
    void FlushTouchscreens();

    EventSink& sink_;
    const Options options_;
    LogLine log_;
    std::unique_ptr<Pointer> pointer_;
    std::map<int, std::unique_ptr<Touchscreen>> touchscreens_;  // by frame
    std::set<int> unavailableFrames_;                           // their touchscreen could not be made
    std::map<int, Writer> writers_;
};

}  // namespace skyplate::bridge
