// The touch output thread's loop in its publish-on-scan mode, on an ephemeral loopback port: a publish is
// dispatched at once, once, and a quiet time still ends in a dispatch.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "SkyPlateService/output/DispatchLoop.h"
#include "SkyPlateService/output/tests/OutputTestSupport.h"
#include "ZelSource/network/tests/NetTestSupport.h"
#include "tests/support/OutputCapture.h"

namespace skyplate::service::output {
namespace {

using engine::TouchRecord;

using std::chrono::milliseconds;

// The loop on a thread of its own, publishing on scan; a last publish wakes it for the stop.
class OnScanLoop {
public:
    OnScanLoop(TouchTable& table, milliseconds period, int udpPort) : table_(table) {
        OutputEndpoints endpoints;
        endpoints.udpPort = udpPort;
        endpoints.tcpPort = 0;
        endpoints.publishOnScan = true;
        output_.SetUp(endpoints);
        thread_ =
            std::thread([this, period] { RunDispatchLoop(output_, table_, period, [this] { return stop_.load(); }); });
    }
    ~OnScanLoop() {
        stop_ = true;
        table_.Publish(0, 0, nullptr);
        thread_.join();
    }

private:
    TouchTable& table_;
    TouchOutput output_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(DispatchLoopOnScan, EachPublishIsDispatchedOnceWithoutWaitingForTheTick) {
    ZelSource::testing::DatagramSink sink;
    TouchTable table;
    OnScanLoop loop(table, milliseconds(60000), sink.Port());
    for (int scan = 1; scan <= 5; ++scan) {
        const TouchRecord touch = testing::Touch(3, 0.1f * scan, 0.5f);
        table.Publish(0, 1, &touch);
        // The tick is a minute away: this bundle is the publish's, and a second dispatch of the same
        // publish would show in the next one's number.
        EXPECT_EQ(testing::FrameSequenceOf(sink.Receive()), scan);
    }
}

TEST(DispatchLoopOnScan, AQuietTimeEndsInADispatch) {
    ZelSource::testing::DatagramSink sink;
    TouchTable table;
    OnScanLoop loop(table, milliseconds(30), sink.Port());
    EXPECT_EQ(testing::FrameSequenceOf(sink.Receive()), 1);
    EXPECT_EQ(testing::FrameSequenceOf(sink.Receive()), 2);
}

TEST(DispatchLoopOnScan, Setting) {
    struct Case {
        const char* value;
        bool on;
        bool logged;
    };
    for (const Case& c : {Case{"", false, false}, Case{"0", false, false}, Case{"1", true, false},
                          Case{"yes", false, true}, Case{" 1", false, true}}) {
        skyplate::tests::LogCapture log;
        EXPECT_EQ(PublishOnScanFromSetting(c.value), c.on) << c.value;
        EXPECT_EQ(log.Finish().find("Configuration:PublishOnScan") != std::string::npos, c.logged) << c.value;
    }
}

}  // namespace
}  // namespace skyplate::service::output
