/*
 * Holds the few values every session reads from the service as a whole: the driver version, the
 * calibration launcher and the session clock. The version and the clock are atomics. The launcher
 * sits behind a mutex and is copied out before it runs, so the launcher can take as long as it
 * likes, or even set a new launcher, without holding the lock.
 */
#include "SkyPlateService/engine/SessionEnvironment.h"

#include <atomic>
#include <mutex>

#include "ZelSource/platform/clock.h"

namespace skyplate::service::engine {

namespace {
std::atomic<int> driverVersion{20};
std::mutex launcherLock;
std::function<void()> calibrationLauncher;
std::atomic<SessionTickSource> sessionClock{nullptr};
}  // namespace

void SetDriverVersion(int version) { driverVersion = version; }
int DriverVersion() { return driverVersion; }

void SetCalibrationLauncher(std::function<void()> launcher) {
    std::lock_guard<std::mutex> guard(launcherLock);
    calibrationLauncher = std::move(launcher);
}

void RunCalibrationLauncher() {
    std::function<void()> launcher;
    {
        std::lock_guard<std::mutex> guard(launcherLock);
        launcher = calibrationLauncher;
    }
    if (launcher) launcher();
}

void SetSessionClock(SessionTickSource clock) { sessionClock = clock; }

uint32_t SessionTick() {
    // The atomic pointer is read once into a local, so a concurrent SetSessionClock cannot null it
    // between the test and the call.
    SessionTickSource clock = sessionClock;
    return clock ? clock() : ZelSource::ZelTickCount();
}

}  // namespace skyplate::service::engine
