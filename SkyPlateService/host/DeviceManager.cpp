/*
 * Keeps a list of DeviceContext objects, each bound to one device path and holding one of
 * kDeviceSlots slots. Poll first sweeps the list: contexts still running stay, ended ones that
 * asked for a reboot are restarted, and the rest are cleaned up. It then adds a context for each
 * path not yet in the list. BindDevice opens the packet server, reads the config block, registers
 * the server in the RPC table and creates the configuration event, and DestroyDeviceContext undoes
 * this after stopping the session thread. listLock_ guards only the vector's shape for
 * IdentifierTexts and Entries, while slotHeld_ is used without it.
 */
#include "SkyPlateService/host/DeviceManager.h"

#include <optional>

#include "Protocol/ConfigBlock.h"
#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/engine/FrameRequests.h"
#include "SkyPlateService/rpc/RpcHandler.h"
#include "ZelSource/ZelLog.h"
#include "ZelSource/platform/clock.h"

namespace skyplate::service::host {

using engine::AskBlock;
using engine::DeviceContext;
using engine::StartDeviceSession;

// Each failure returns false and leaves what was made in the context for the caller's
// DestroyDeviceContext. The RPC entry exists before the event is created, so a failed event still
// leaves a registered server to remove.
bool BindDevice(DeviceContext& context, const std::string& path) {
    context.devicePath = path;
    context.packetServer = std::make_unique<ZelSource::ZelHIDServer>();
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
    // This key is both the RPC table's key at registration and the one DestroyDeviceContext
    // removes with.
    context.serverKey = static_cast<unsigned>(config->ServerKey());
    rpc::AddRpcServer(context.serverKey, context.packetServer.get());
    context.configEvent = ZelSource::ZelEvtCreate();
    if (!context.configEvent) {
        ZEL_EXCEPTION(L"Device binding event failed");
        return false;
    }
    return true;
}

// The session is stopped first, with running cleared and the thread stopped, so it no longer
// touches the packet server when that is released below.
void DestroyDeviceContext(std::unique_ptr<DeviceContext> context) {
    if (!context) return;
    if (context->sessionThread) {
        context->running = 0;
        context->sessionThread->Stop();
        context->sessionThread.reset();
    }
    // The RPC channel lets go of the packet server first: once RemoveRpcServer returns, no request uses it
    // or sets the configuration event through it.
    if (context->packetServer) {
        rpc::RemoveRpcServer(context->serverKey, context->packetServer.get());
        // The packet server's pointer to the event is cleared before the event is destroyed, so no
        // pointer to a destroyed event remains.
        context->packetServer->configEvent = nullptr;
    }
    ZelSource::ZelEvtDestroy(context->configEvent);
    context->configEvent = nullptr;
    context->packetServer.reset();  // closes the device
}

// Any empty action is filled with its default, so later calls never hit an empty std::function.
DeviceManager::DeviceManager(const StopEvent& stop, Actions actions) : stop_(stop), actions_(std::move(actions)) {
    if (!actions_.bind) actions_.bind = BindDevice;
    if (!actions_.startSession) actions_.startSession = StartDeviceSession;
    if (!actions_.clock) actions_.clock = ZelSource::ZelTickCount;
}

DeviceManager::~DeviceManager() { DestroyAll(); }

void DeviceManager::Poll(const std::vector<std::string>& paths) {
    CheckDeviceContexts();
    for (const std::string& path : paths) {
        // The stop is checked per path, so a stop set in the middle of a pass adds no further
        // devices.
        if (stop_.IsSet()) return;
        bool known = false;
        for (const auto& context : contexts_) known = known || context->devicePath == path;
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
    auto context = std::make_unique<DeviceContext>();
    if (!actions_.bind(*context, path)) {
        ZEL_EXCEPTION(L"Unable to bind device %s", path.c_str());
        DestroyDeviceContext(std::move(context));
        // The slot is released by index, since context->slot is only set after a successful bind.
        slotHeld_[slot] = false;
        return nullptr;
    }
    context->slot = slot;
    actions_.startSession(*context);
    // The raw pointer taken before the move stays valid, because the vector moves the unique_ptr
    // and not the object.
    DeviceContext* added = context.get();
    std::lock_guard<std::mutex> guard(listLock_);
    contexts_.push_back(std::move(context));
    return added;
}

// Returns the lowest free index and marks it held. For example, with slots 0 and 2 held it returns
// 1, and with all five held it returns -1.
int DeviceManager::TakeFreeSlot() {
    for (int slot = 0; slot < kDeviceSlots; ++slot) {
        if (!slotHeld_[slot]) {
            slotHeld_[slot] = true;
            return slot;
        }
    }
    return -1;
}

// The index only advances past a kept context. CleanUp erases at the index, so the next context
// shifts into it.
void DeviceManager::CheckDeviceContexts() {
    size_t index = 0;
    while (index < contexts_.size()) {
        DeviceContext& context = *contexts_[index];
        if (context.running) {
            ++index;
            continue;
        }
        if (context.rebootRequested && Restart(context)) {
            ++index;
            continue;
        }
        if (stop_.IsSet()) return;  // a stop cut the reboot delay short: the context stays for the shutdown
        CleanUp(index);
    }
}

bool DeviceManager::Restart(DeviceContext& context) {
    // Unsigned tick subtraction still gives the elapsed time across a wrap. For example, startTick
    // 1000 and clock 1050 give 50, which is below 100 and so counts as an abnormal restart.
    if (actions_.clock() - context.startTick >= kNormalRunMs) {
        context.abnormalRestartCount = 0;
    } else {
        ZEL_EXCEPTION(L"Unnormal reboot exception for count %u", context.abnormalRestartCount);
        // The count resets only after a normal run. The eleventh short run in a row brings it to
        // 11, which exceeds 10, clears the reboot request and lets the context be cleaned up.
        if (++context.abnormalRestartCount > kMostAbnormalRestarts) {
            ZEL_EXCEPTION(L"We should drop this device for unnormal reboot over 10 times");
            context.rebootRequested = 0;
            return false;
        }
    }
    const unsigned delay = context.rebootDelay;
    ZEL_DEBUG(L"Device will reboot in %u ms ", delay);
    if (delay > kMultiAccessDelayMs && context.packetServer) {
        context.packetServer->multiAccess = 1;
        ZEL_DEBUG(L"Enable multi-access");
    }
    // The wait blocks this pass for the whole delay. A stop ends it early with false, and
    // CheckDeviceContexts then returns without cleaning up.
    if (stop_.WaitFor(delay)) return false;
    // The request and delay are cleared only after a full wait, just before the session starts
    // again.
    context.rebootRequested = 0;
    context.rebootDelay = 0;
    actions_.startSession(context);
    return true;
}

void DeviceManager::CleanUp(size_t index) {
    ZEL_DEBUG(L"Clean the device context ");
    std::unique_ptr<DeviceContext> context;
    {
        std::lock_guard<std::mutex> guard(listLock_);
        // The context leaves the list under the lock, so readers never see an emptied slot in the
        // vector.
        context = std::move(contexts_[index]);
        contexts_.erase(contexts_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    slotHeld_[context->slot] = false;
    DestroyDeviceContext(std::move(context));  // outside the list's lock: it takes the RPC lock
    ZEL_DEBUG(L"Clean finished");
}

void DeviceManager::DestroyAll() {
    // Contexts are taken from the back, with the lock held for each removal only and destruction
    // done outside it.
    while (!contexts_.empty()) {
        std::unique_ptr<DeviceContext> context;
        {
            std::lock_guard<std::mutex> guard(listLock_);
            context = std::move(contexts_.back());
            contexts_.pop_back();
        }
        slotHeld_[context->slot] = false;
        DestroyDeviceContext(std::move(context));
    }
}

std::vector<std::string> DeviceManager::IdentifierTexts() const {
    // The texts are copied under the lock, so the caller gets a snapshot that later list changes
    // do not alter.
    std::lock_guard<std::mutex> guard(listLock_);
    std::vector<std::string> texts;
    for (const auto& context : contexts_) texts.push_back(context->deviceIdText);
    return texts;
}

std::vector<DeviceManager::Entry> DeviceManager::Entries() const {
    std::lock_guard<std::mutex> guard(listLock_);
    std::vector<Entry> entries;
    for (const auto& context : contexts_) entries.push_back({context->devicePath, context->slot});
    return entries;
}

}  // namespace skyplate::service::host
