#include "SkyPlateFrame/tuio/ZelTUIO.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include <tinyxml.h>

#include "Protocol/TuioAddresses.h"
#include "ZelSource/ZelLog.h"

namespace ZelSource {

namespace {

const char* const kStartTag = "<OSCPACKET";
const char* const kEndTag = "</OSCPACKET>";
const char* const kCursorAddress = skyplate::protocol::kTuioCursorAddress;

const char* SkipBlanks(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
    return text;
}

// A decimal integer as the C library reads one: leading blanks skipped, reading stops at the first
// character that does not fit, no digits give 0.
int32_t ReadInteger(const char* text) {
    if (!text) return 0;
    return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

// A decimal real the same way, but always with a point: the program runs under the user's locale, whose
// decimal separator may be a comma, and the stream always writes a point.
float ReadReal(const char* text) {
    if (!text) return 0;
    text = SkipBlanks(text);
    if (*text == '+') ++text;
    double value = 0;
    const auto result = std::from_chars(text, text + std::strlen(text), value);
    return result.ec == std::errc() ? static_cast<float>(value) : 0.0f;
}

// The VALUE of the next ARGUMENT sibling after element, moving element there; none when there is none.
const char* NextValue(const TiXmlElement*& element) {
    element = element ? element->NextSiblingElement() : nullptr;
    return element ? element->Attribute("VALUE") : nullptr;
}

}  // namespace

ZelTUIO::~ZelTUIO() {
    Stop();  // the loop uses the members; the connection closes with them
}

bool ZelTUIO::Connect(const std::string& host, int port) {
    // Non-blocking, so that the loop sees a stop request between receives however quiet the stream is.
    if (connection_.Connect(host, port, /*blocking=*/false)) connected_ = true;
    return connected_;
}

void ZelTUIO::Disconnect() {
    Stop();
    ended_.Clear();
    current_.Clear();
    connected_ = false;
}

void ZelTUIO::Run() {
    char chunk[ZelTCPManager::kTextCapacity];
    while (!IsStopRequested()) {
        const int received = connection_.HasSocket() ? connection_.Receive(chunk, sizeof chunk) : 0;
        // The service ends every packet with a zero byte. Receiving text only up to the first zero
        // would lose the rest of a receive that holds the end of one packet and the start of the next;
        // the tags delimit the packets, so the zero bytes are simply left out.
        for (int i = 0; i < received; ++i)
            if (chunk[i] != '\0') pending_ += chunk[i];
        const bool cut = CutOnePacket();
        if (received <= 0 && !cut) std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs));
    }
}

bool ZelTUIO::CutOnePacket() {
    const size_t end = pending_.find(kEndTag);
    if (end == std::string::npos) return false;
    const size_t start = pending_.find(kStartTag);
    const size_t after = end + std::strlen(kEndTag);
    if (start != std::string::npos && start < end) {
        const size_t length = after - start;
        if (length < kPacketCapacity) {
            std::memcpy(packet_, pending_.data() + start, length);
            packet_[length] = '\0';
            ParsePacket(packet_);
        }
    }
    pending_.erase(0, after);
    return true;
}

bool ZelTUIO::ParsePacket(const char* packet) {
    TiXmlDocument document;
    document.Parse(packet);
    if (document.Error() || !document.RootElement()) return false;
    try {
        next_.Clear();
        for (const TiXmlElement* message = document.RootElement()->FirstChildElement(); message;
             message = message->NextSiblingElement()) {
            const char* name = message->Attribute("NAME");
            if (!name || std::strcmp(name, kCursorAddress) != 0) break;
            const TiXmlElement* argument = message->FirstChildElement();
            const char* kind = argument ? argument->Attribute("VALUE") : nullptr;
            if (!kind || std::strcmp(kind, "set") != 0) continue;  // alive and fseq carry nothing we keep
            ZelTUIOTouch_Ele touch;
            touch.sessionId = ReadInteger(NextValue(argument));
            float* const reals[] = {&touch.x,    &touch.y,     &touch.velocityX, &touch.velocityY,
                                    &touch.area, &touch.width, &touch.height};
            for (float* real : reals) *real = ReadReal(NextValue(argument));
            next_.Add(touch);
        }
        ended_.Clear();
        for (int i = 0; i < current_.Count(); ++i)
            if (!next_.Find(current_.At(i)->sessionId)) ended_.Add(*current_.At(i));
        std::swap(current_, next_);
        if (callback_) callback_(current_, userValue_);
    } catch (const std::exception& error) {
        // Only allocation can fail here; the packet is abandoned and the next one starts afresh.
        ZEL_EXCEPTION(L"Touch stream packet dropped: %s", error.what());
    }
    return true;
}

}  // namespace ZelSource
