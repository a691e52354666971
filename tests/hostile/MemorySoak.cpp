// A benchmark run, not a test of the suite: the service with five frames under mixed faults for
// SKYPLATE_SOAK_SECONDS (600 unless set), its resident memory sampled every 10 s. The figures go into
// the report; what is judged is the growth after the first minute. Run as root in a network namespace:
//   unshare --net sh -c 'ip link set lo up && exec build/tests/SkyPlateMemorySoak'
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "Protocol/RpcMessage.h"
#include "SkyPlateService/rpc/tests/RpcTestClient.h"
#include "tests/integration/ServiceFixture.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/TouchStreams.h"

namespace skyplate::integration {
namespace {

using skyplate::service::rpc::testing::Request;
using skyplate::service::rpc::testing::RpcTestClient;
using skyplate::tests::XmlStreamClient;

constexpr int kFrames = 5;

// One fault action on frame n, chosen by the draw: spoiled blocks, a mute or hung spell, a replug, a burst
// of RPC clients (some sending garbage, some vanishing), or XML stream clients that come and go.
void Act(ServiceWithFrames& rig, std::mt19937& draw, const std::function<void(const std::string&)>& emulate) {
    const std::string frame = "@" + std::to_string(draw() % kFrames) + " ";
    switch (draw() % 7) {
        case 0: {
            const char* kinds[] = {"drop", "repeat", "reorder", "checksum"};
            emulate(frame + "fault " + kinds[draw() % 4] + " " + std::to_string(1 + draw() % 60) + " scans");
            break;
        }
        case 1:
        case 2: {
            const std::string spell = draw() % 2 ? "mute" : "hang";
            emulate(frame + spell + " on");
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + draw() % 700));
            emulate(frame + spell + " off");
            break;
        }
        case 3:
            emulate(frame + "unplug");
            std::this_thread::sleep_for(std::chrono::milliseconds(200 + draw() % 800));
            emulate(frame + "replug");
            break;
        case 4: {
            std::vector<std::unique_ptr<RpcTestClient>> clients;
            for (int i = 0; i < 40; ++i) {
                clients.push_back(std::make_unique<RpcTestClient>(protocol::kRpcPort));
                std::vector<uint8_t> bytes = Request(0x5A + 0x4B + 0x10 + 0x01 + 1 + draw() % kFrames, 18, 18);
                if (i % 3 == 0) bytes.resize(draw() % bytes.size());
                if (i % 5 == 0)
                    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(draw());
                clients.back()->Send(bytes);
                if (i % 4 == 0) clients.back()->Abort();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            break;
        }
        case 5: {
            std::vector<std::unique_ptr<XmlStreamClient>> clients;
            for (int i = 0; i < 20; ++i) clients.push_back(std::make_unique<XmlStreamClient>(i % 2 ? 4096 : 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            break;
        }
        default:
            emulate(frame + "fault clear");
            break;
    }
    (void)rig;
}

TEST_F(ServiceWithFrames, ResidentMemoryUnderMixedFaults) {
    const char* seconds = std::getenv("SKYPLATE_SOAK_SECONDS");
    const int runSeconds = seconds ? std::atoi(seconds) : 600;
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7", "preset=E65-5", "preset=F55", "preset=D24", "preset=CAM55"}));
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(kFrames, 200));
    for (int frame = 0; frame < kFrames; ++frame) {
        const std::string file = install_.File("frame" + std::to_string(frame) + ".scenario");
        WriteFile(file, BackAndForthScenario(1, 0.2 + 0.15 * frame, runSeconds + 30));
        Emulate("@" + std::to_string(frame) + " scenario " + file);
    }
    std::mt19937 draw(31);
    auto emulate = [this](const std::string& line) { emulator_->Command(line, 5000); };
    const auto start = std::chrono::steady_clock::now();
    long atOneMinute = 0, highest = 0, lowest = 0;
    int actions = 0;
    for (int sample = 0;; ++sample) {
        const auto due = start + std::chrono::seconds(10 * sample);
        while (std::chrono::steady_clock::now() < due) {
            Act(*this, draw, emulate);
            ++actions;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ASSERT_TRUE(service_->Program().Running()) << service_->DescribeEnd();
        const skyplate::tests::ProcessUsage usage = skyplate::tests::ReadProcessUsage(service_->Pid());
        std::printf("t=%4d s resident %6ld kB peak %6ld kB threads %d files %d actions %d\n", 10 * sample,
                    usage.residentKb, usage.peakResidentKb, usage.threads, usage.openFiles, actions);
        std::fflush(stdout);
        if (10 * sample == 60) atOneMinute = lowest = highest = usage.residentKb;
        if (10 * sample > 60) {
            highest = std::max(highest, usage.residentKb);
            lowest = std::min(lowest, usage.residentKb);
        }
        if (10 * sample >= runSeconds) break;
    }
    std::printf("after the first minute: %ld kB, then between %ld and %ld kB (%+ld kB at most above it)\n", atOneMinute,
                lowest, highest, highest - atOneMinute);
}

}  // namespace
}  // namespace skyplate::integration
