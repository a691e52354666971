#pragma once
// The device list of the running service: one DeviceContext per attached frame, in the order of their
// creation, at most five at a time, each holding one device slot. The service thread alone adds, restarts
// and removes contexts; the RPC channel reads the frames' identifier texts under the list's lock.
//
// Nothing one frame does holds up the poll, and so the other frames: a new frame is opened and identified
// on its session thread, before the session runs there, and a reboot delay is not slept but counted down
// from pass to pass.
#include <atomic>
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

// Opens the frame on the path and identifies it: packet server (the context's own when it has one, else
// a new one), identifier text, server key, RPC table entry and configuration event. False (logged) when
// any step fails; what was made stays in the context.
bool BindDevice(engine::DeviceContext& context, const std::string& path);
// Abandons the packet server's requests, stops the session, then releases the configuration event, the
// RPC table entry and the packet server.
void DestroyDeviceContext(std::unique_ptr<engine::DeviceContext> context);

class DeviceManager {
public:
    // What the manager does to frames and sessions; the service uses the defaults, tests their own.
    struct Actions {
        // On the session thread: first bind (once per context), then the session (at every start).
        std::function<bool(engine::DeviceContext&, const std::string&)> bind;  // default BindDevice
        std::function<void(engine::DeviceContext&)> runSession;                // default RunDeviceSession
        std::function<uint32_t()> clock;                                       // default the tick count
    };

    explicit DeviceManager(const StopEvent& stop, Actions actions = {});
    ~DeviceManager();  // destroys what is left
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // One pass of the device loop: CheckDeviceContexts, then AddDevice for every path that no context has
    // (exact comparison), in order. Nothing is added once the stop event is set.
    void Poll(const std::vector<std::string>& paths);

    // A new context for the path at the end of the list, holding the lowest free slot, its session thread
    // started: it binds the frame and then runs the session. nullptr (logged) when no slot is free.
    engine::DeviceContext* AddDevice(const std::string& path);
    // Cleans up the contexts whose frame could not be bound ("Unable to bind device"), counts down the
    // reboot delays of ended sessions that asked for a restart and restarts those whose delay has passed,
    // and cleans up the other ended ones.
    void CheckDeviceContexts();
    // Destroys every context, the last first. Every frame's requests are abandoned and every session asked
    // to stop before the first is waited for, so that the frames end side by side.
    void DestroyAll();

    // For the RPC channel: the identifier texts of the bound frames in list order. Takes the list's lock
    // only.
    std::vector<std::string> IdentifierTexts() const;

    struct Entry {
        std::string path;
        int slot = 0;
    };
    std::vector<Entry> Entries() const;

private:
    // One context of the list and what the loop keeps beside it.
    struct Managed {
        enum BindState : int { Binding, Bound, BindFailed };

        std::string path;  // the context's device path, which the bind stores in it
        std::unique_ptr<engine::DeviceContext> context;
        // The same, for the session thread: context is moved out when it is destroyed, before the thread
        // has been stopped.
        engine::DeviceContext* threadContext = nullptr;
        const Actions* actions = nullptr;
        std::atomic<int> bindState{Binding};  // written by the session thread; read by the loop and the RPC
        bool restartPending = false;          // service thread only: the reboot delay is being counted down ...
        uint32_t restartFrom = 0;             // ... from this tick
    };

    // The session thread's body: the bind, when the frame has none yet, then the session.
    static void BindAndRunSession(void* userData, ZelSource::ZelThread* thread);
    // running := 1, start tick := now, and the (joined) session thread started again.
    void StartSession(Managed& entry);
    int TakeFreeSlot();
    // The context waits for its reboot delay or was restarted (true), or is to be cleaned up (false).
    bool Reboot(Managed& entry);
    void CleanUp(size_t index);
    // Removes the last context from the list and destroys it.
    void DestroyLast();

    const StopEvent& stop_;
    Actions actions_;
    bool slotHeld_[kDeviceSlots] = {};
    mutable std::mutex listLock_;  // guards the list's shape against the RPC channel's reads
    std::vector<std::unique_ptr<Managed>> contexts_;
};

}  // namespace skyplate::service::host
