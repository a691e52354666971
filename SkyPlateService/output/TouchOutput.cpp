/*
 * Turns the touch table into the service's two outputs, TUIO bundles over UDP through an OSC
 * sender and an XML packet broadcast to the TCP stream clients. The *FromSetting functions parse
 * settings text; each falls back to a default, and only a non-empty bad value is logged. SetUp
 * configures everything once. Dispatch runs under the table lock, either directly, through
 * DispatchLocked, or after FinalDispatch empties the table. It withdraws silent frames, advances
 * the shared frameSequence, and then calls SendTuio and BroadcastXml in that order. With the
 * standard profile, SendTuio updates StandardTuio's state before it writes one bundle per frame.
 */
#include "SkyPlateService/output/TouchOutput.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>

#include "SkyPlateService/output/TuioBundle.h"
#include "SkyPlateService/output/XmlTouchPacket.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/clock.h"

namespace skyplate::service::output {

using engine::TouchEntry;
using engine::TouchTable;

const char* const kTouchStreamAddressKey = "Configuration:TouchStreamAddress";
const char* const kDefaultTouchStreamAddress = "127.0.0.1";
const char* const kTuioProfileKey = "Configuration:TuioProfile";
const char* const kSilentFrameKey = "Configuration:SilentFrameTimeout";
const char* const kPublishOnScanKey = "Configuration:PublishOnScan";

namespace {
// Taken while the program loads, before main: TIME in the XML packets counts from here.
const uint32_t kProcessStartTick = ZelSource::ZelTickCount();

std::string HostName() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps the last zero byte, so a truncated name stays
    // terminated; a failing call or an empty name gives "localhost".
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return "localhost";
    return name;
}
}  // namespace

TuioProfile TuioProfileFromSetting(const std::string& value) {
    if (value == "standard") return TuioProfile::Standard;
    // An empty value gives the classic profile without a log line; only a non-empty value other
    // than "classic" is reported.
    if (!value.empty() && value != "classic")
        ZEL_EXCEPTION(L"%s: \"%s\" is no TUIO profile (classic or standard), the classic one is used", kTuioProfileKey,
                      value.c_str());
    return TuioProfile::Classic;
}

int SilentFrameMsFromSetting(const std::string& value) {
    if (value.empty()) return kDefaultSilentFrameMs;
    // Digits only, at most nine of them: no sign, no space, no overflow.
    if (value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos) {
        ZEL_EXCEPTION(L"%s: \"%s\" is no number of milliseconds, %d is used", kSilentFrameKey, value.c_str(),
                      kDefaultSilentFrameMs);
        return kDefaultSilentFrameMs;
    }
    // Nine digits at most keep the value below INT_MAX. "250" gives 250, and "0" gives 0, which
    // turns silent-frame withdrawal off.
    return std::atoi(value.c_str());
}

bool PublishOnScanFromSetting(const std::string& value) {
    if (value == "1") return true;
    if (!value.empty() && value != "0")
        ZEL_EXCEPTION(L"%s: \"%s\" is neither 0 nor 1, the output dispatch stays on its 10 ms tick", kPublishOnScanKey,
                      value.c_str());
    return false;
}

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

// startTick comes from load time rather than construction, so TIME in the XML packets counts from
// the process start.
TouchOutput::TouchOutput() : clock(ZelSource::ZelTickCount), startTick(kProcessStartTick) {}

TouchOutput::~TouchOutput() { server_.Stop(); }

void TouchOutput::SetUp(const OutputEndpoints& endpoints) {
    udpMode = true;
    tcpMode = true;
    tcpPort = endpoints.tcpPort;
    silentFrameMs = endpoints.silentFrameMs;
    publishOnScan = endpoints.publishOnScan;
    frameSequence = 0;
    standard_.reset();
    // A previous StandardTuio is dropped first, so a repeated SetUp starts the standard profile
    // with fresh sessions and history.
    if (endpoints.tuioProfile == TuioProfile::Standard) standard_ = std::make_unique<StandardTuio>(HostName());
    server_.SetListenAddress(endpoints.tcpListenAddress);
    // A failed start only sets started to false; dispatch still runs, and BroadcastXml then finds
    // no clients.
    started = server_.Start(endpoints.tcpPort);
    // The old sender is gone before the new one is made, so a throwing constructor leaves sender_
    // empty and SendTuio sends nothing.
    sender_.reset();
    sender_ = std::make_unique<ZelSource::ZelOscSender>(endpoints.udpHost, endpoints.udpPort);
}

void TouchOutput::Dispatch(TouchTable& table) {
    // The product is formed in 64 bits, so even 999,999,999 ms does not overflow.
    if (silentFrameMs > 0) table.WithdrawSilentFrames(int64_t{silentFrameMs} * 1000);
    // The number advances on every dispatch, so a client sees how many it missed, also across a time
    // with UDP off; the XML packet carries the advanced number.
    frameSequence = static_cast<int32_t>(static_cast<uint32_t>(frameSequence) + 1u);
    if (udpMode) SendTuio(table);
    if (tcpMode) BroadcastXml(table.entries());
}

void TouchOutput::DispatchLocked(TouchTable& table) {
    std::lock_guard<std::mutex> guard(table.Lock());
    Dispatch(table);
}

void TouchOutput::FinalDispatch(TouchTable& table) {
    std::lock_guard<std::mutex> guard(table.Lock());
    // Clearing first makes the last bundles and packet carry empty alive lists, which ends every
    // touch at the clients.
    table.ClearAll();
    Dispatch(table);
}

void TouchOutput::SendTuio(const TouchTable& table) {
    // There is no sender before SetUp or after its constructor threw.
    if (!sender_) return;
    if (!standard_) {
        WriteTuioBundle(sender_->Stream(), table.entries(), frameSequence);
        sender_->SendStream();
        return;
    }
    // Update must run before HasBundle and WriteBundle, because it assigns sessions and marks the
    // frames that have shown a touch.
    standard_->Update(table);
    for (int slot = 0; slot < TouchTable::kSlots; ++slot) {
        if (!standard_->HasBundle(slot)) continue;
        standard_->WriteBundle(sender_->Stream(), slot, frameSequence);
        // Sending after each bundle puts each frame in a UDP packet of its own.
        sender_->SendStream();
    }
}

void TouchOutput::BroadcastXml(const TouchEntry* entries) {
    // Nobody to send to: the broadcast would send nothing, so the packet is not built either. This keeps
    // the table lock short in the usual case of no stream client.
    if (server_.ClientCount() == 0) return;
    // Unsigned subtraction stays correct across a wrap of the 32-bit tick count.
    const int32_t elapsedMs = static_cast<int32_t>(clock() - startTick);
    BuildXmlTouchPacket(xmlPacket_, entries, tcpPort, frameSequence, elapsedMs);
    server_.Broadcast(xmlPacket_);
}

}  // namespace skyplate::service::output
