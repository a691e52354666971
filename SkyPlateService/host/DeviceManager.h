#pragma once
// The device list of the running service: one DeviceContext per attached frame, in the order of their
// creation, at most five at a time, each holding one device slot. The service thread alone adds, restarts
// and removes contexts; the RPC channel reads the frames' identifier texts under the list's lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SkyPlateService/engine/DeviceContext.h"
#include "SkyPlateService/host/StopEvent.h"

namespace skyplate::service::host {

constexpr int kDeviceSlots = 5;
// A context that ended with a reboot request sooner than this after its start counts as an abnormal
// restart; more than kMostAbnormalRestarts of them in a row drop it.
constexpr uint32_t kNormalRunMs = 100;
constexpr unsigned kMostAbnormalRestarts = 10;
// Reboot delays longer than this open the frame to the configuration program while the loop waits.
constexpr unsigned kMultiAccessDelayMs = 5000;

// Opens the frame on the path and identifies it: packet server, identifier text, server key, RPC table
// entry and configuration event. False (logged) when any step fails; what was made stays in the context.
bool BindDevice(engine::DeviceContext& context, const std::string& path);
// Stops the session, then releases the configuration event, the RPC table entry and the packet server.
void DestroyDeviceContext(std::unique_ptr<engine::DeviceContext> context);

class DeviceManager {
public:
    // What the manager does to frames and sessions; the service uses the defaults, tests their own.
    struct Actions {
        std::function<bool(engine::DeviceContext&, const std::string&)> bind;  // default BindDevice
        std::function<void(engine::DeviceContext&)> startSession;              // default StartDeviceSession
        std::function<uint32_t()> clock;                                // default the tick count
    };

    explicit DeviceManager(const StopEvent& stop, Actions actions = {});
    ~DeviceManager();  // destroys what is left
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // One pass of the device loop: CheckDeviceContexts, then AddDevice for every path that no context has
    // (exact comparison), in order. Nothing is added once the stop event is set.
    void Poll(const std::vector<std::string>& paths);

    // A new context for the path at the end of the list, its session started; nullptr (logged) when it
    // could not be bound or no slot is free.
    engine::DeviceContext* AddDevice(const std::string& path);
    // Restarts the ended contexts that asked for it (after their delay, which a stop cuts short) and
    // cleans up the others.
    void CheckDeviceContexts();
    // Destroys every context, the last first.
    void DestroyAll();

    // For the RPC channel: the identifier texts in list order. Takes the list's lock only.
    std::vector<std::string> IdentifierTexts() const;

    struct Entry {
        std::string path;
        int slot = 0;
    };
    std::vector<Entry> Entries() const;

private:
    int TakeFreeSlot();
    // The context restarted (true) or to be cleaned up (false).
    bool Restart(engine::DeviceContext& context);
    void CleanUp(size_t index);

    const StopEvent& stop_;
    Actions actions_;
    bool slotHeld_[kDeviceSlots] = {};
    mutable std::mutex listLock_;  // guards the list's shape against the RPC channel's reads
    std::vector<std::unique_ptr<engine::DeviceContext>> contexts_;
};

}  // namespace skyplate::service::host
