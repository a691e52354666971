#pragma once
// The bridge as a device: a HIDSOCK socket that describes itself as the virtual driver device (product
// 0x1002, vendor collection 0xFF00/1, output reports long enough for contacts) and hands every report, with
// the connection it came on, to the translator. The device's thread and the silence check share one lock.
#include <cstdint>
#include <mutex>
#include <string>

#include "SkyPlateInputBridge/ReportTranslator.h"
#include "tools/hidsock/HidSockDevice.h"

namespace skyplate::bridge {

class BridgeDevice {
public:
    BridgeDevice(EventSink& sink, ReportTranslator::Options options, ReportTranslator::LogLine log);
    ~BridgeDevice() { Stop(); }
    BridgeDevice(const BridgeDevice&) = delete;
    BridgeDevice& operator=(const BridgeDevice&) = delete;

    static hidsock::Descriptor Descriptor();

    // Makes the pointer and the first touchscreens; false when the sink cannot (the reason is logged).
    bool MakeDevices();
    // Then listens at socketPath (only its owner may connect); false with the reason when it cannot.
    bool Listen(const std::string& socketPath, std::string& error);
    // Lifts what silent writers hold; the bridge calls it every few milliseconds.
    void CheckSilence();
    // Pulls the device out and lifts everything.
    void Stop();

private:
    std::mutex lock_;  // the translator and the sink under it
    ReportTranslator translator_;
    hidsock::Device device_;
    bool started_ = false;
};

}  // namespace skyplate::bridge
