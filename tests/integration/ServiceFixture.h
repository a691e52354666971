#pragma once
// The fixture of the integration, load and fault suites: the service program run as the service from a
// temporary install folder, the frame emulator program with the frames a test asks for, and the
// configuration program's RPC client. Fixed ports: the tests skip unless they run in a network namespace
// of their own with loopback only (scripts/test.sh runs the label that way).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SkyPlateFrame/rpc/RpcChannel.h"
#include "tests/support/Files.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/ServiceRig.h"
#include "tests/support/TouchStreams.h"
#include "tests/support/Wait.h"

namespace skyplate::integration {

using namespace skyplate::tests;
using skyplate::frame::rpc::RpcChannel;
using Strings = std::vector<std::string>;

constexpr int kSlotSize = 48;  // touch identifiers of the frame in slot s are s * 48 .. s * 48 + 47

// The identifier text the emulator gives frame n: "5A4B1001000000" and n + 1 in two hexadecimal digits.
std::string FrameIdentifier(int n);
// The identifiers of frames 0 .. count - 1.
Strings FrameIdentifiers(int count);
Strings Sorted(Strings texts);

class ServiceWithFrames : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The emulator with these frames ("--frame" values), the service running, and every frame listed on
    // the RPC channel. Use with ASSERT_NO_FATAL_FAILURE.
    void StartAll(const Strings& frames);
    void StartEmulator(const Strings& frames);
    void StartService();
    // Waits until each of the first frameCount frames has sent that many more scans, so that the
    // service's background learning has settled before fingers come.
    void LetFramesSettle(int frameCount, int scans = 300);
    // One emulator command that must answer "ok".
    void Emulate(const std::string& command);
    // SIGTERM: the service must report both stop-pending states and stopped, and exit 0.
    void StopService();
    // Polls the RPC channel's frame list until it equals the wanted one.
    bool WaitForFrames(const Strings& wanted, unsigned timeoutMs = 15000);

    InstallCopy install_;
    std::unique_ptr<EmulatorProcess> emulator_;
    std::unique_ptr<ServiceProcess> service_;
    std::unique_ptr<RpcChannel> rpc_;
    bool stopped_ = false;
};

}  // namespace skyplate::integration
