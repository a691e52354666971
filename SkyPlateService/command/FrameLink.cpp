#include "SkyPlateService/command/FrameLink.h"

namespace skyplate::service::command {

bool Ask(ZelSource::ZelHIDServer& server, uint8_t identifier, const uint8_t* payload, size_t payloadLength,
         uint8_t* answer, size_t answerLength) {
    int ok = 0;
    // Payloads longer than a report's 59 bytes are never built here; the cast cannot cut one.
    server.Request(ok, static_cast<uint8_t>(payloadLength), identifier, answer, static_cast<int>(answerLength), payload,
                   1);
    return ok != 0;
}

}  // namespace skyplate::service::command
