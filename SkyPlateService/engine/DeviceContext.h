#pragma once
// One attached frame in the service. The device loop creates it, opens the frame's packet server and starts
// the session thread on it; the session (RunDeviceSession) works on its fields until it ends, and may leave
// a reboot request that the device loop honours.
//
// Threads: running, the reboot fields, sleeping and idle since are written by the session thread and read
// by the device loop once running is 0, so they are atomics. Everything else is set by the device loop
// before the session thread starts, and the touch records belong to the thread that runs the scan step
// (the talk thread while an armed infrared session lends it the step, the session thread otherwise).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "SkyPlateService/device/ZelHIDServer.h"
#include "SkyPlateService/engine/TouchTable.h"
#include "ZelSource/ZelEvt.h"
#include "ZelSource/ZelThread.h"

namespace skyplate::service::engine {

struct DeviceContext {
    static constexpr int kTouchRecords = 256;

    DeviceContext() = default;
    // Stops the session thread first (it uses every other field), then destroys the packet server and the
    // configuration event.
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    std::atomic<int> running{0};  // 1 from the start of the session thread until the session ended
    std::unique_ptr<ZelSource::ZelThread> sessionThread;  // runs RunDeviceSession on this context
    int slot = 0;                          // device slot 0..4; the frame's touch identifiers start at slot * 48
    std::atomic<int> rebootRequested{0};   // the session wants to be restarted ...
    std::atomic<unsigned> rebootDelay{0};  // ... after this many ms
    uint32_t startTick = 0;                // when the session thread was last started
    unsigned abnormalRestartCount = 0;     // restarts in a row that came less than 100 ms after a start
    std::atomic<int> sleeping{0};          // the camera session sent the frame to sleep
    std::atomic<unsigned> idleSince{0};    // seconds (tick / 1000) of the first scan without touches; 0 = busy
    ZelSource::ZelEvtHandle configEvent = nullptr;  // owned; set by the RPC channel after a settings change
    TouchRecord touchRecords[kTouchRecords] = {};   // the scan step's output area for its current scan
    std::unique_ptr<ZelSource::ZelHIDServer> packetServer;
    std::string devicePath;
    std::string deviceIdText;  // 16 upper-case hexadecimal digits of the identifier bytes
    unsigned serverKey = 0;    // sum of the identifier bytes: the RPC server table's key
    uint32_t bindTick = 0;     // when the device was opened

    // The reboot request that the device loop reads once the session has ended.
    void RequestReboot(unsigned delayMs) {
        rebootDelay = delayMs;
        rebootRequested = 1;
    }
};

// Starts (or, after a session has ended, starts again) the session thread of the context: running := 1,
// start tick := now, then the thread runs RunDeviceSession on the context. A session thread that is still
// running is stopped first.
void StartDeviceSession(DeviceContext& context);

}  // namespace skyplate::service::engine
