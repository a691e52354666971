#include "SkyPlateService/engine/DeviceContext.h"

#include "SkyPlateService/engine/DeviceSession.h"
#include "ZelSource/platform/clock.h"

namespace skyplate::service::engine {

DeviceContext::~DeviceContext() {
    // The session thread goes first: it uses the packet server and the event until it has ended.
    sessionThread.reset();
    packetServer.reset();
    ZelSource::ZelEvtDestroy(configEvent);
}

void StartDeviceSession(DeviceContext& context) {
    if (!context.sessionThread) {
        context.sessionThread = std::make_unique<ZelSource::ZelThread>();
        context.sessionThread->userData = &context;
        context.sessionThread->routine = [](void* userData, ZelSource::ZelThread*) {
            RunDeviceSession(*static_cast<DeviceContext*>(userData));
        };
    }
    context.sessionThread->Stop();  // an ended session's thread is joined before it starts again
    context.running = 1;
    context.startTick = ZelSource::ZelTickCount();
    context.sessionThread->Start();
}

}  // namespace skyplate::service::engine
