#pragma once
// The touch output server: the TUIO sender and the XML stream server with their settings, set up once at
// service start-up and fed by the touch output thread about every 10 ms.
#include <cstdint>
#include <memory>
#include <string>

#include "SkyPlateService/engine/TouchTable.h"
#include "SkyPlateService/output/ZelTCPServer.h"
#include "ZelSource/network/ZelOscSender.h"

namespace skyplate::service {

// Key of Data/Configuration.xml naming the address the XML stream listens on. It carries every touch,
// keyboard typing on a kiosk included, so it stays on loopback unless this key opens it ("0.0.0.0":
// every local IPv4 address).
extern const char* const kTouchStreamAddressKey;  // "Configuration:TouchStreamAddress"
extern const char* const kDefaultTouchStreamAddress;  // "127.0.0.1"

// Where the outputs go. The service uses these values, with the listen address from the key above;
// tests use ports of their own.
struct OutputEndpoints {
    std::string udpHost = "127.0.0.1";
    int udpPort = 3333;
    int tcpPort = 3000;
    std::string tcpListenAddress = kDefaultTouchStreamAddress;
};

// The listen address for a value read from the key: empty gives the default; text that is no dotted
// IPv4 address is logged and gives the default too, so a typo never opens the stream.
std::string TouchStreamAddressFromSetting(const std::string& value);

class TouchOutput {
public:
    using TickSource = uint32_t (*)();

    TouchOutput();
    ~TouchOutput();  // stops the XML stream server

    // The output set-up: both outputs on, frame sequence 0, the XML stream server started on its port
    // (whether that worked is kept in started), then the sender created. Sender errors are thrown as
    // std::runtime_error to the caller (service start-up).
    void SetUp(const OutputEndpoints& endpoints);

    // The output dispatch: advances the frame sequence number (always, also with UDP mode off), sends the
    // TUIO bundle, then the XML packet to every client. Call on the touch output thread with the table's
    // lock held.
    void Dispatch(const TouchTable& table);
    // One tick of the touch output thread: takes the table's lock for one Dispatch.
    void DispatchLocked(TouchTable& table);

    ZelSource::ZelTCPServer& Server() { return server_; }

    // Settings, written at set-up and by the touch output thread only.
    bool udpMode = false;
    bool tcpMode = false;
    bool started = false;  // whether the XML stream server started
    int tcpPort = 0;
    int32_t frameSequence = 0;
    // TIME of the XML packets counts from startTick on this clock: the process start by default.
    TickSource clock;
    uint32_t startTick;

private:
    void SendTuio(const TouchEntry* entries);
    void BroadcastXml(const TouchEntry* entries);

    ZelSource::ZelTCPServer server_;
    std::unique_ptr<ZelSource::ZelOscSender> sender_;
    std::string xmlPacket_;  // kept between dispatches so that its storage is reused
};

}  // namespace skyplate::service
