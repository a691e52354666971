#pragma once
// The touch output server: the TUIO sender and the XML stream server with their settings, set up once at
// service start-up and fed by the touch output thread about every 10 ms.
#include <cstdint>
#include <memory>
#include <string>

#include "SkyPlateService/engine/TouchTable.h"
#include "SkyPlateService/output/StandardTuio.h"
#include "SkyPlateService/output/ZelTCPServer.h"
#include "ZelSource/network/ZelOscSender.h"

namespace skyplate::service::output {

// Key of Data/Configuration.xml naming the address the XML stream listens on. It carries every touch,
// keyboard typing on a kiosk included, so it stays on loopback unless this key opens it ("0.0.0.0":
// every local IPv4 address).
extern const char* const kTouchStreamAddressKey;      // "Configuration:TouchStreamAddress"
extern const char* const kDefaultTouchStreamAddress;  // "127.0.0.1"

// Key naming the TUIO profile: "classic" (missing or empty: the bundle existing applications of this
// system read, set messages with 0.01, width and height after the position) or "standard" (TUIO 1.1:
// StandardTuio.h). The XML stream is the same with both.
extern const char* const kTuioProfileKey;  // "Configuration:TuioProfile"
enum class TuioProfile { Classic, Standard };
// The profile for a value read from the key; an unknown value is logged and gives the classic one.
TuioProfile TuioProfileFromSetting(const std::string& value);

// Key with the milliseconds after which the touches of a frame that sends no scans leave the outputs
// (0: they stay until the frame's session ends). A value that is no whole number of 0 or more is logged
// and gives the default.
extern const char* const kSilentFrameKey;  // "Configuration:SilentFrameTimeout"
constexpr int kDefaultSilentFrameMs = 250;
int SilentFrameMsFromSetting(const std::string& value);

// Key that makes the touch output thread dispatch as soon as a frame's scan has been turned into touches
// instead of on the next 10 ms tick (DispatchLoop.h): "1" on; missing, empty or "0" off. Another value is
// logged and leaves it off.
extern const char* const kPublishOnScanKey;  // "Configuration:PublishOnScan"
bool PublishOnScanFromSetting(const std::string& value);

// Where the outputs go. The service uses these values, with the listen address from the key above;
// tests use ports of their own.
struct OutputEndpoints {
    std::string udpHost = "127.0.0.1";
    int udpPort = 3333;
    int tcpPort = 3000;
    std::string tcpListenAddress = kDefaultTouchStreamAddress;
    TuioProfile tuioProfile = TuioProfile::Classic;
    int silentFrameMs = kDefaultSilentFrameMs;
    bool publishOnScan = false;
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

    // The output dispatch: withdraws the touches of silent frames, advances the frame sequence number
    // (always, also with UDP mode off), sends the TUIO bundle (or, in the standard profile, one per frame),
    // then the XML packet to every client. Call on the touch output thread with the table's lock held.
    void Dispatch(engine::TouchTable& table);
    // One tick of the touch output thread: takes the table's lock for one Dispatch.
    void DispatchLocked(engine::TouchTable& table);
    // The last dispatch at an orderly stop, once the sessions are gone and the output thread has ended:
    // empties the table and dispatches it, so that no client keeps a touch pressed after the service.
    void FinalDispatch(engine::TouchTable& table);

    ZelSource::ZelTCPServer& Server() { return server_; }

    // Settings, written at set-up and by the touch output thread only.
    bool udpMode = false;
    bool tcpMode = false;
    bool started = false;  // whether the XML stream server started
    int tcpPort = 0;
    int silentFrameMs = 0;       // 0: silent frames keep their touches
    bool publishOnScan = false;  // the touch output thread's mode (DispatchLoop.h)
    int32_t frameSequence = 0;
    // TIME of the XML packets counts from startTick on this clock: the process start by default.
    TickSource clock;
    uint32_t startTick;

private:
    void SendTuio(const engine::TouchTable& table);
    void BroadcastXml(const engine::TouchEntry* entries);

    ZelSource::ZelTCPServer server_;
    std::unique_ptr<ZelSource::ZelOscSender> sender_;
    std::unique_ptr<StandardTuio> standard_;  // only with the standard profile
    std::string xmlPacket_;                   // kept between dispatches so that its storage is reused
};

}  // namespace skyplate::service::output
