#pragma once
// A device context on an emulated frame through the real device link, with its session thread, as the
// device loop sets it up; and the touch table and session clock as the tests look at them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "SkyPlateService/engine/DeviceContext.h"
#include "SkyPlateService/engine/tests/EmulatedDriver.h"
#include "SkyPlateService/engine/tests/EngineTestSupport.h"
#include "SkyPlateService/engine/tests/ScriptedFrame.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"

namespace skyplate::service::engine::testing {

// The sessions' clock runs this far ahead of the system tick count.
extern std::atomic<uint32_t> sessionClockAhead;
uint32_t AdvancedSessionClock();

class SessionHarness : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void TearDown() override;  // stops the session thread before any device goes

    // Opens a packet server on the frame and starts the session thread, as the device loop does.
    void StartSessionOn(const std::string& framePath);
    // Armed: the frame is handed to the RPC channel and raw scans are queued.
    bool WaitArmed(unsigned timeoutMs = 5000);
    bool WaitEnded(unsigned timeoutMs = 5000);

    tests::LogCapture log_;  // first: it sees everything and outlives every thread
    tests::TempFolder folder_;
    tests::ScopedEnvironment deviceDir_{"SKYPLATE_DEVICE_DIR", folder_.Path()};
    DeviceContext context_;
};

// A session on a frame scripted by the test, with an emulated driver device beside it.
class ScriptedSession : public SessionHarness {
protected:
    // Scripts and plugs the frame in, then starts the session on it.
    void StartSession(const FrameSettings& settings);
    // Waits until the frame has seen count requests with the identifier.
    bool WaitForRequestCount(uint8_t identifier, int count, unsigned timeoutMs = 5000);
    void SendScan(const EmulatedFrame::Message& payload);

    ScriptedFrame frame_{folder_ / "frame"};
    EmulatedDriver driver_{folder_ / "driver", 128};
};

}  // namespace skyplate::service::engine::testing
