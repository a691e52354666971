#include "SkyPlateService/output/TouchOutput.h"

#include <arpa/inet.h>

#include "SkyPlateService/output/TuioBundle.h"
#include "SkyPlateService/output/XmlTouchPacket.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/clock.h"

namespace skyplate::service {

const char* const kTouchStreamAddressKey = "Configuration:TouchStreamAddress";
const char* const kDefaultTouchStreamAddress = "127.0.0.1";

namespace {
// Taken while the program loads, before main: TIME in the XML packets counts from here.
const uint32_t kProcessStartTick = ZelSource::ZelTickCount();
}  // namespace

std::string TouchStreamAddressFromSetting(const std::string& value) {
    if (value.empty()) return kDefaultTouchStreamAddress;
    in_addr parsed{};
    if (inet_pton(AF_INET, value.c_str(), &parsed) != 1) {
        ZEL_EXCEPTION(L"%s: \"%s\" is no IPv4 address, the touch stream stays on %s", kTouchStreamAddressKey,
                      value.c_str(), kDefaultTouchStreamAddress);
        return kDefaultTouchStreamAddress;
    }
    return value;
}

TouchOutput::TouchOutput() : clock(ZelSource::ZelTickCount), startTick(kProcessStartTick) {}

TouchOutput::~TouchOutput() { server_.Stop(); }

void TouchOutput::SetUp(const OutputEndpoints& endpoints) {
    udpMode = true;
    tcpMode = true;
    tcpPort = endpoints.tcpPort;
    frameSequence = 0;
    server_.SetListenAddress(endpoints.tcpListenAddress);
    started = server_.Start(endpoints.tcpPort);
    sender_.reset();
    sender_ = std::make_unique<ZelSource::ZelOscSender>(endpoints.udpHost, endpoints.udpPort);
}

void TouchOutput::Dispatch(const TouchTable& table) {
    // The number advances on every dispatch, so a client sees how many it missed, also across a time
    // with UDP off; the XML packet carries the advanced number.
    frameSequence = static_cast<int32_t>(static_cast<uint32_t>(frameSequence) + 1u);
    if (udpMode) SendTuio(table.entries());
    if (tcpMode) BroadcastXml(table.entries());
}

void TouchOutput::DispatchLocked(TouchTable& table) {
    std::lock_guard<std::mutex> guard(table.Lock());
    Dispatch(table);
}

void TouchOutput::SendTuio(const TouchEntry* entries) {
    if (!sender_) return;
    WriteTuioBundle(sender_->Stream(), entries, frameSequence);
    sender_->SendStream();
}

void TouchOutput::BroadcastXml(const TouchEntry* entries) {
    // Nobody to send to: the broadcast would send nothing, so the packet is not built either. This keeps
    // the table lock short in the usual case of no stream client.
    if (server_.ClientCount() == 0) return;
    const int32_t elapsedMs = static_cast<int32_t>(clock() - startTick);
    BuildXmlTouchPacket(xmlPacket_, entries, tcpPort, frameSequence, elapsedMs);
    server_.Broadcast(xmlPacket_);
}

}  // namespace skyplate::service
