/*
 * Fixture helpers and the ServiceWithFrames steps a test runs in order. StartAll starts the
 * emulator, then the service and its RPC client, then waits until the RPC channel lists every
 * frame. LetFramesSettle waits on the emulator's scan counters. TearDown stops the service unless
 * StopService already did, then checks that no crash or unknown exception was recorded.
 */
#include "tests/integration/ServiceFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/support/Network.h"

namespace skyplate::integration {

std::string FrameIdentifier(int n) {
    char text[17];
    // Fourteen fixed characters plus two hex digits fill the 17-byte buffer with its terminator,
    // so n = 0 gives "...01" and n = 9 gives "...0A"; two digits hold n + 1 up to 255.
    std::snprintf(text, sizeof text, "5A4B1001000000%02X", n + 1);
    return text;
}

Strings FrameIdentifiers(int count) {
    Strings texts;
    for (int n = 0; n < count; ++n) texts.push_back(FrameIdentifier(n));
    return texts;
}

// Takes a copy and sorts it, so lists from the RPC channel compare equal whatever order the frames
// were listed in.
Strings Sorted(Strings texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

void ServiceWithFrames::SetUp() {
    if (!InPrivateNetworkNamespace())
        GTEST_SKIP() << "needs a network namespace of its own with loopback only (label integration)";
}

void ServiceWithFrames::TearDown() {
    rpc_.reset();
    // service_ stays null when StartAll failed before StartService, and then there is nothing to
    // stop or check.
    if (!service_) return;
    // stopped_ keeps a test that already called StopService from stopping the service a second
    // time.
    if (!stopped_ && service_->Program().Running()) StopService();
    // The crash filter starts the builder: a stand-in records it, so a crash anywhere shows here.
    EXPECT_EQ(install_.BuilderCalls(), Strings{}) << service_->DescribeEnd();
    EXPECT_EQ(CountLinesWith(service_->Log(), "Unknown exception"), 0u) << service_->DescribeEnd();
}

void ServiceWithFrames::StartAll(const Strings& frames) {
    ASSERT_NO_FATAL_FAILURE(StartEmulator(frames));
    ASSERT_NO_FATAL_FAILURE(StartService());
    ASSERT_TRUE(WaitForFrames(FrameIdentifiers(static_cast<int>(frames.size()))))
        << rpc_->Frames().size() << " frames listed; " << service_->DescribeEnd();
}

void ServiceWithFrames::StartEmulator(const Strings& frames) {
    emulator_ = std::make_unique<EmulatorProcess>(install_.DeviceFolder(), frames, install_.Path());
    ASSERT_TRUE(emulator_->Ready()) << emulator_->Log();
}

void ServiceWithFrames::StartService() {
    service_ = std::make_unique<ServiceProcess>(install_);
    ASSERT_TRUE(service_->WaitRunning()) << service_->DescribeEnd();
    rpc_ = std::make_unique<RpcChannel>();
    ASSERT_TRUE(rpc_->Connected());
}

void ServiceWithFrames::LetFramesSettle(int frameCount, int scans) {
    // The frames scan side by side: one look at every counter, then one wait for all of them.
    auto scansOf = [&](int n) { return std::atol(emulator_->StatusField(n, "scans").c_str()); };
    std::vector<long> wanted;
    // Each target counts from the frame's current total, e.g. 1200 scans and the default 300 gives
    // 1500.
    for (int n = 0; n < frameCount; ++n) wanted.push_back(scansOf(n) + scans);
    const bool settled = WaitUntil(
        [&] {
            for (int n = 0; n < frameCount; ++n)
                if (scansOf(n) < wanted[n]) return false;
            return true;
        },
        60000);
    ASSERT_TRUE(settled) << "the frames stopped scanning; " << service_->DescribeEnd();
}

bool ServiceWithFrames::WaitForFrames(const Strings& wanted, unsigned timeoutMs) {
    return WaitUntil([&] { return rpc_->Frames() == wanted; }, timeoutMs, 10);
}

void ServiceWithFrames::Emulate(const std::string& command) {
    // Only the first two characters are compared, so an answer that starts with "ok" and carries
    // more text still passes.
    ASSERT_EQ(emulator_->Command(command).substr(0, 2), "ok") << command;
}

void ServiceWithFrames::StopService() {
    stopped_ = true;
    // The RPC client is dropped before the stop, so it does not outlive the service.
    rpc_.reset();
    EXPECT_EQ(service_->Stop(), (Strings{"STOP_PENDING", "STOP_PENDING", "STOPPED"})) << service_->DescribeEnd();
    EXPECT_EQ(service_->Program().Wait(10000), 0) << service_->DescribeEnd();
}

}  // namespace skyplate::integration
