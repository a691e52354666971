#include "SkyPlateService/host/DeviceManager.h"

#include <optional>

#include "Protocol/ConfigBlock.h"
#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/engine/DeviceSession.h"
#include "SkyPlateService/engine/FrameRequests.h"
#include "SkyPlateService/rpc/RpcHandler.h"
#include "ZelSource/ZelEvt.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/clock.h"

namespace skyplate::service::host {

using engine::AskBlock;
using engine::DeviceContext;
using engine::RunDeviceSession;

bool BindDevice(DeviceContext& context, const std::string& path) {
    context.devicePath = path;
    if (!context.packetServer) context.packetServer = std::make_unique<ZelSource::ZelHIDServer>();
    if (!context.packetServer->Open(path)) {
        ZEL_EXCEPTION_ERR(L"HID server installation failed");
        return false;
    }
    context.bindTick = ZelSource::ZelTickCount();
    ZEL_DEBUG(L"Current timestamp %u", context.bindTick);
    ZEL_DEBUG(L"Loading device id");
    std::optional<protocol::ConfigBlock> config =
        AskBlock<protocol::ConfigBlock>(*context.packetServer, protocol::PACKET_IDEN_GET_CONFIG);
    if (!config) {
        ZEL_EXCEPTION(L"Get response failed! ");
        return false;
    }
    context.deviceIdText = config->IdentifierText();
    ZEL_DEBUG(L"ID %s", context.deviceIdText.c_str());
    context.serverKey = static_cast<unsigned>(config->ServerKey());
    rpc::AddRpcServer(context.serverKey, context.packetServer.get());
    context.configEvent = ZelSource::ZelEvtCreate();
    if (!context.configEvent) {
        ZEL_EXCEPTION(L"Device binding event failed");
        return false;
    }
    return true;
}

namespace {
// Asks the session (or the bind before it) to end, without waiting for it. The armed loop's wait on a
// frame that sends nothing lasts up to 800 ms; the packet event, set after the request, ends it at once.
// An event that a failing bind destroys meanwhile is harmless: events are set through the handle registry.
void AskSessionToStop(DeviceContext& context) {
    context.running = 0;
    if (!context.sessionThread) return;
    context.sessionThread->SetState(ZelSource::ZelThread::STATE_STOPPED);
    if (context.packetServer) ZelSource::ZelEvtSet(context.packetServer->PacketEvent());
}
}  // namespace

void DestroyDeviceContext(std::unique_ptr<DeviceContext> context) {
    if (!context) return;
    // First of all: the session and a request of the RPC channel that waits on a frame which does not
    // answer give up at once, so that neither the stop of the session nor the RPC lock below waits it out.
    if (context->packetServer) context->packetServer->AbandonRequests();
    if (context->sessionThread) {
        AskSessionToStop(*context);
        context->sessionThread->Stop();
        context->sessionThread.reset();
    }
    // The RPC channel lets go of the packet server first: once RemoveRpcServer returns, no request uses it
    // or sets the configuration event through it.
    if (context->packetServer) {
        rpc::RemoveRpcServer(context->serverKey, context->packetServer.get());
        context->packetServer->configEvent = nullptr;
    }
    ZelSource::ZelEvtDestroy(context->configEvent);
    context->configEvent = nullptr;
    context->packetServer.reset();  // closes the device
}

DeviceManager::DeviceManager(const StopEvent& stop, Actions actions) : stop_(stop), actions_(std::move(actions)) {
    if (!actions_.bind) actions_.bind = BindDevice;
    if (!actions_.runSession) actions_.runSession = RunDeviceSession;
    if (!actions_.clock) actions_.clock = ZelSource::ZelTickCount;
}

DeviceManager::~DeviceManager() { DestroyAll(); }

void DeviceManager::Poll(const std::vector<std::string>& paths) {
    CheckDeviceContexts();
    for (const std::string& path : paths) {
        if (stop_.IsSet()) return;
        bool known = false;
        for (const auto& entry : contexts_) known = known || entry->path == path;
        if (!known) AddDevice(path);
    }
}

DeviceContext* DeviceManager::AddDevice(const std::string& path) {
    ZEL_INFO(L"Device Added");
    // The slot is taken before the frame is opened: a frame that cannot have one is not opened at all, and
    // never enters the RPC table, where it could displace a served frame whose key it shares.
    int slot = TakeFreeSlot();
    if (slot < 0) {
        ZEL_EXCEPTION(L"Over the max-skyplate number");
        return nullptr;
    }
    auto entry = std::make_unique<Managed>();
    entry->path = path;
    entry->actions = &actions_;
    entry->context = std::make_unique<DeviceContext>();
    entry->threadContext = entry->context.get();
    DeviceContext& context = *entry->context;
    context.slot = slot;
    // Made here rather than by the bind, so that a stop can abandon its requests while the frame binds.
    context.packetServer = std::make_unique<ZelSource::ZelHIDServer>();
    context.sessionThread = std::make_unique<ZelSource::ZelThread>();
    context.sessionThread->userData = entry.get();
    context.sessionThread->routine = BindAndRunSession;
    Managed& added = *entry;
    {
        std::lock_guard<std::mutex> guard(listLock_);
        contexts_.push_back(std::move(entry));
    }
    StartSession(added);
    return &context;
}

// A frame that is slow to answer, or never answers, keeps only its own thread waiting.
void DeviceManager::BindAndRunSession(void* userData, ZelSource::ZelThread* thread) {
    Managed& entry = *static_cast<Managed*>(userData);
    DeviceContext& context = *entry.threadContext;
    if (entry.bindState != Managed::Bound) {
        if (!entry.actions->bind(context, entry.path)) {
            ZEL_EXCEPTION(L"Unable to bind device %s", entry.path.c_str());
            entry.bindState = Managed::BindFailed;
            context.running = 0;  // last: the loop cleans the context up from here on
            return;
        }
        entry.bindState = Managed::Bound;
    }
    if (!thread->IsStopRequested()) entry.actions->runSession(context);
}

void DeviceManager::StartSession(Managed& entry) {
    DeviceContext& context = *entry.context;
    context.sessionThread->Stop();  // an ended session's thread is joined before it starts again
    context.running = 1;
    context.startTick = actions_.clock();
    context.sessionThread->Start();
}

int DeviceManager::TakeFreeSlot() {
    for (int slot = 0; slot < kDeviceSlots; ++slot) {
        if (!slotHeld_[slot]) {
            slotHeld_[slot] = true;
            return slot;
        }
    }
    return -1;
}

void DeviceManager::CheckDeviceContexts() {
    size_t index = 0;
    while (index < contexts_.size()) {
        Managed& entry = *contexts_[index];
        DeviceContext& context = *entry.context;
        // The bind state is read after running: a thread that ended after a failed bind has set it before.
        const bool running = context.running;
        const int bindState = entry.bindState;
        if (running || (bindState == Managed::Bound && context.rebootRequested && Reboot(entry))) {
            ++index;
            continue;
        }
        CleanUp(index);
    }
}

bool DeviceManager::Reboot(Managed& entry) {
    DeviceContext& context = *entry.context;
    if (!entry.restartPending) {
        // The session has just been found ended.
        if (actions_.clock() - context.startTick >= kNormalRunMs) {
            context.abnormalRestartCount = 0;
        } else {
            ZEL_EXCEPTION(L"Unnormal reboot exception for count %u", context.abnormalRestartCount);
            if (++context.abnormalRestartCount > kMostAbnormalRestarts) {
                ZEL_EXCEPTION(L"We should drop this device for unnormal reboot over 10 times");
                context.rebootRequested = 0;
                return false;
            }
        }
        ZEL_DEBUG(L"Device will reboot in %u ms ", context.rebootDelay.load());
        if (context.rebootDelay > kMultiAccessDelayMs && context.packetServer) {
            context.packetServer->multiAccess = 1;
            ZEL_DEBUG(L"Enable multi-access");
        }
        entry.restartPending = true;
        entry.restartFrom = actions_.clock();
    }
    if (stop_.IsSet() || actions_.clock() - entry.restartFrom < context.rebootDelay) return true;
    entry.restartPending = false;
    context.rebootRequested = 0;
    context.rebootDelay = 0;
    StartSession(entry);
    return true;
}

void DeviceManager::CleanUp(size_t index) {
    ZEL_DEBUG(L"Clean the device context ");
    std::unique_ptr<Managed> entry;
    {
        std::lock_guard<std::mutex> guard(listLock_);
        entry = std::move(contexts_[index]);
        contexts_.erase(contexts_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    slotHeld_[entry->context->slot] = false;
    DestroyDeviceContext(std::move(entry->context));  // outside the list's lock: it takes the RPC lock
    ZEL_DEBUG(L"Clean finished");
}

void DeviceManager::DestroyAll() {
    // Every frame at once: nothing waits for an answer any more and every session (or bind) is asked to
    // stop; each is then waited for in turn, the last first.
    for (const auto& entry : contexts_) {
        if (entry->context->packetServer) entry->context->packetServer->AbandonRequests();
        AskSessionToStop(*entry->context);
    }
    while (!contexts_.empty()) DestroyLast();
}

void DeviceManager::DestroyLast() {
    std::unique_ptr<Managed> entry;
    {
        std::lock_guard<std::mutex> guard(listLock_);
        entry = std::move(contexts_.back());
        contexts_.pop_back();
    }
    slotHeld_[entry->context->slot] = false;
    DestroyDeviceContext(std::move(entry->context));
}

std::vector<std::string> DeviceManager::IdentifierTexts() const {
    std::lock_guard<std::mutex> guard(listLock_);
    std::vector<std::string> texts;
    for (const auto& entry : contexts_)
        if (entry->bindState == Managed::Bound) texts.push_back(entry->context->deviceIdText);
    return texts;
}

std::vector<DeviceManager::Entry> DeviceManager::Entries() const {
    std::lock_guard<std::mutex> guard(listLock_);
    std::vector<Entry> entries;
    for (const auto& entry : contexts_) entries.push_back({entry->path, entry->context->slot});
    return entries;
}

}  // namespace skyplate::service::host
