/*
 * Runs a device session the way the device loop does, with a session clock that tests can push
 * forward. The suite binds the core library once, reports driver version 20 and installs
 * AdvancedSessionClock. That clock adds sessionClockAhead to the platform tick count.
 * StartSessionOn opens the packet server and config event before starting the session. TearDown
 * stops the thread and puts the clock offset back to zero. ScriptedSession scripts its frame
 * before plugging it in, so the first request already has a firmware to answer it.
 */
#include "SkyPlateService/engine/tests/SessionHarness.h"

#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/engine/CoreLibrary.h"
#include "SkyPlateService/engine/SessionEnvironment.h"
#include "ZelSource/platform/clock.h"

namespace skyplate::service::engine::testing {

using namespace skyplate::tests;

// The test thread writes this offset while the session thread reads it through the clock, which is
// why it is atomic.
std::atomic<uint32_t> sessionClockAhead{0};

// For example, with the offset at 600, a session checking a 500 ms interval sees it as already
// passed.
uint32_t AdvancedSessionClock() { return ZelSource::ZelTickCount() + sessionClockAhead; }

void SessionHarness::SetUpTestSuite() {
    ASSERT_TRUE(BindCoreLibrary());
    SetDriverVersion(20);
    // The clock hook and driver version are set once per suite. They therefore hold for every
    // test, which is why TearDown resets the offset rather than the hook.
    SetSessionClock(AdvancedSessionClock);
}

void SessionHarness::TearDown() {
    if (context_.sessionThread) context_.sessionThread->Stop();
    // Resetting the offset keeps a test that moved the clock from leaking a time jump into the
    // next test.
    sessionClockAhead = 0;
}

void SessionHarness::StartSessionOn(const std::string& framePath) {
    context_.devicePath = framePath;
    context_.packetServer = std::make_unique<ZelSource::ZelHIDServer>();
    // ASSERT leaves this void method at once on failure, so no session is started without a packet
    // server or an event.
    ASSERT_TRUE(context_.packetServer->Open(framePath));
    context_.configEvent = ZelSource::ZelEvtCreate();
    ASSERT_NE(context_.configEvent, nullptr);
    StartDeviceSession(context_);
}

bool SessionHarness::WaitArmed(unsigned timeoutMs) {
    return WaitUntil(
        [&] {
            // Armed means the session is running and has switched the packet server to
            // multi-access with fast replies off. Session.ExpectEndedWithReboot checks the reverse
            // state, multi-access 0 and fast replies 1, once the session has ended.
            return context_.running && context_.packetServer->multiAccess == 1 && context_.packetServer->fastReply == 0;
        },
        timeoutMs);
}

bool SessionHarness::WaitEnded(unsigned timeoutMs) {
    return WaitUntil([&] { return context_.running == 0; }, timeoutMs);
}

void ScriptedSession::StartSession(const FrameSettings& settings) {
    // Scripting comes first, so the firmware is already powered on when the session's first
    // request reaches the plugged-in frame.
    frame_.Script(settings);
    ASSERT_TRUE(frame_.PlugIn());
    StartSessionOn(frame_.Path());
}

bool ScriptedSession::WaitForRequestCount(uint8_t identifier, int count, unsigned timeoutMs) {
    // The wait uses "at least count", so requests that arrive past the count still satisfy it.
    return WaitUntil([&] { return frame_.RequestCount(identifier) >= count; }, timeoutMs);
}

void ScriptedSession::SendScan(const EmulatedFrame::Message& payload) {
    frame_.SendPacket(protocol::PACKET_IDEN_TOUCH_DATA, payload);
}

}  // namespace skyplate::service::engine::testing
