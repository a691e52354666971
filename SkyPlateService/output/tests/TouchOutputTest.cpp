// The output set-up and dispatch on ephemeral loopback ports: the frame sequence number, the listen
// address setting, set-up errors.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "SkyPlateService/output/TouchOutput.h"
#include "SkyPlateService/output/tests/OutputTestSupport.h"
#include "ZelSource/network/tests/NetTestSupport.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/TuioChecker.h"

namespace skyplate::service::output {

using engine::TouchRecord;
using engine::TouchTable;
namespace {

// Builds endpoints that send UDP to the given port and ask for TCP port 0. Every other field keeps
// its OutputEndpoints default, so a test that needs another profile changes it after this call.
OutputEndpoints LocalEndpoints(int udpPort) {
    OutputEndpoints endpoints;
    endpoints.udpPort = udpPort;
    endpoints.tcpPort = 0;
    return endpoints;
}

TEST(TouchOutputTest, SetUpSwitchesBothOutputsOnAndStartsTheStream) {
    ZelSource::testing::DatagramSink sink;
    TouchOutput output;
    output.SetUp(LocalEndpoints(sink.Port()));
    EXPECT_TRUE(output.udpMode);
    EXPECT_TRUE(output.tcpMode);
    EXPECT_TRUE(output.started);
    EXPECT_EQ(output.frameSequence, 0);
    EXPECT_EQ(output.Server().ListenAddress(), "127.0.0.1");
}

TEST(TouchOutputTest, FrameSequenceAdvancesOnEveryDispatchAlsoWithUdpOff) {
    ZelSource::testing::DatagramSink sink;
    TouchTable table;
    TouchOutput output;
    output.SetUp(LocalEndpoints(sink.Port()));
    // The first dispatch advances the sequence from 0 to 1 and sends it.
    output.DispatchLocked(table);
    EXPECT_EQ(testing::FrameSequenceOf(sink.Receive()), 1);
    // With udpMode off, the three dispatches send nothing over UDP but still count 2, 3 and 4. The
    // next datagram the sink gets therefore carries 5, not 2.
    output.udpMode = false;
    for (int i = 0; i < 3; ++i) output.DispatchLocked(table);
    output.udpMode = true;
    output.DispatchLocked(table);
    EXPECT_EQ(testing::FrameSequenceOf(sink.Receive()), 5);
}

TEST(TouchOutputTest, SenderErrorReachesTheCaller) {
    TouchOutput output;
    // 70000 is above the largest port number, 65535, so setting up the UDP sender fails. The
    // std::runtime_error it throws must come out of SetUp.
    OutputEndpoints endpoints = LocalEndpoints(70000);
    EXPECT_THROW(output.SetUp(endpoints), std::runtime_error);
}

TEST(TouchOutputTest, ListenAddressSetting) {
    ZelSource::testing::LogEverything();
    struct Case {
        const char* value;
        const char* address;
    };
    const Case cases[] = {
        {"", "127.0.0.1"},           {"0.0.0.0", "0.0.0.0"},    {"127.0.0.1", "127.0.0.1"},
        {"everywhere", "127.0.0.1"}, {"0.0.0.0 ", "127.0.0.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(TouchStreamAddressFromSetting(c.value), c.address) << c.value;
    // The capture starts after the table loop, so it holds only what the single "everywhere" call
    // logs.
    skyplate::tests::OutputCapture log;
    TouchStreamAddressFromSetting("everywhere");
    EXPECT_NE(log.Finish().find("Configuration:TouchStreamAddress: \"everywhere\" is no IPv4 address"),
              std::string::npos);
}

// Each byte becomes two lowercase hex digits, high half first, so byte 0x2f gives "2f". Reading
// the bytes as unsigned char keeps bytes of 0x80 and above from shifting into a negative index.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// The classic bundle, byte for byte as applications of this system have always received it: touches 5
// and 50, set, set, alive, fseq 7.
const char* const kClassicBundle =
    "2362756e646c65000000000000000001"                                                  // #bundle, time tag 1
    "000000342f7475696f2f3244637572002c73696666666666000000007365740000000005"          // set 5
    "3f0000003e8000003c23d70a3f0000003d800000"                                          //   .5 .25 .01 .5 .0625
    "000000342f7475696f2f3244637572002c73696666666666000000007365740000000032"          // set 50
    "3f4000003e0000003c23d70a3f80000040000000"                                          //   .75 .125 .01 1 2
    "000000242f7475696f2f3244637572002c73696900000000616c6976650000000000000500000032"  // alive 5 50
    "0000001c2f7475696f2f3244637572002c736900667365710000000000000007";                 // fseq 7

TEST(TouchOutputTest, ClassicProfileIsTheDefaultAndItsBytesAreUnchanged) {
    ZelSource::testing::DatagramSink sink;
    TouchTable table;
    // The touches are given as 50 then 5, yet the expected bundle sets 5 before 50. The order
    // therefore comes from the table, not from the order of the fill.
    testing::Fill(table, {testing::Touch(50, 0.75f, 0.125f, 1.0f, 2.0f, 0.5f),
                          testing::Touch(5, 0.5f, 0.25f, 0.5f, 0.0625f, 0.25f)});
    TouchOutput output;
    output.SetUp(LocalEndpoints(sink.Port()));
    // The dispatch advances 6 to 7, which is the fseq at the end of the expected bundle.
    output.frameSequence = 6;
    output.DispatchLocked(table);
    // No profile was set, so this checks the default profile against the classic bytes.
    EXPECT_EQ(Hex(sink.Receive()), kClassicBundle);
}

TEST(TouchOutputTest, FinalDispatchEndsEveryTouch) {
    for (TuioProfile profile : {TuioProfile::Classic, TuioProfile::Standard}) {
        ZelSource::testing::DatagramSink sink;
        TouchTable table;
        testing::Fill(table, {testing::Touch(5, 0.5f, 0.25f), testing::Touch(100, 0.5f, 0.5f)});
        TouchOutput output;
        OutputEndpoints endpoints = LocalEndpoints(sink.Port());
        endpoints.tuioProfile = profile;
        output.SetUp(endpoints);
        output.DispatchLocked(table);
        output.FinalDispatch(table);
        // The last bundle of every source lists no touch.
        tests::TuioChecker checker(profile == TuioProfile::Standard);
        // A Standard dispatch sends two bundles and a Classic one sends one. After one dispatch
        // and the final dispatch, the sink holds 2 × bundles datagrams. The first half must list
        // touches and the second half none.
        const size_t bundles = profile == TuioProfile::Standard ? 2 : 1;
        // The datagram's index is passed to the checker as its time.
        for (size_t i = 0; i < 2 * bundles; ++i) checker.Feed(sink.Receive(), static_cast<int64_t>(i));
        EXPECT_EQ(checker.Errors(), std::vector<std::string>{});
        ASSERT_EQ(checker.AliveHistory().size(), 2 * bundles);
        for (size_t i = 0; i < bundles; ++i) {
            EXPECT_FALSE(checker.AliveHistory()[i].alive.empty());
            EXPECT_TRUE(checker.AliveHistory()[bundles + i].alive.empty());
        }
    }
}

TEST(TouchOutputTest, SilentFrameLeavesTheOutputsAtTheNextDispatch) {
    // now is static so that the lambda, which captures nothing, can still read it; the table's
    // clock is in microseconds.
    static int64_t now = 1000000;
    ZelSource::testing::DatagramSink sink;
    TouchTable table([] { return now; });
    testing::Fill(table, {testing::Touch(5, 0.5f, 0.25f), testing::Touch(50, 0.5f, 0.5f)});
    TouchOutput output;
    output.SetUp(LocalEndpoints(sink.Port()));
    ASSERT_EQ(output.silentFrameMs, 250);
    tests::TuioChecker checker(false);
    // Each round, only slot 1 republishes touch 50. Touch 5 is never republished, so it is still
    // alive at 100 and 249 ms and gone from 250 ms on. The limit is reached at exactly
    // silentFrameMs.
    for (int ms : {100, 249, 250, 300}) {
        now = 1000000 + ms * 1000;
        const TouchRecord stillThere[] = {testing::Touch(50, 0.5f, 0.5f)};
        table.Publish(1, 1, stillThere);
        output.DispatchLocked(table);
        checker.Feed(sink.Receive(), ms);
    }
    std::vector<std::vector<int32_t>> alive;
    for (const auto& record : checker.AliveHistory()) alive.push_back(record.alive);
    EXPECT_EQ(alive, (std::vector<std::vector<int32_t>>{{5, 50}, {5, 50}, {50}, {50}}));
}

TEST(TouchOutputTest, ProfileAndSilenceSettings) {
    EXPECT_EQ(TuioProfileFromSetting(""), TuioProfile::Classic);
    EXPECT_EQ(TuioProfileFromSetting("classic"), TuioProfile::Classic);
    EXPECT_EQ(TuioProfileFromSetting("standard"), TuioProfile::Standard);
    struct Case {
        const char* value;
        int ms;
    };
    // Only plain digits within range are taken, and "0" is among them. A value that is too large,
    // a negative value, a leading space or a unit suffix all give the default of 250.
    const Case cases[] = {{"", 250},   {"0", 0},    {"100", 100}, {"1000000000", 250},
                          {"-5", 250}, {" 5", 250}, {"5ms", 250}};
    for (const Case& c : cases) EXPECT_EQ(SilentFrameMsFromSetting(c.value), c.ms) << c.value;
    skyplate::tests::LogCapture log;
    // Profile names are matched with their case. "Standard" is not "standard", so it falls back to
    // Classic and is logged.
    EXPECT_EQ(TuioProfileFromSetting("Standard"), TuioProfile::Classic);
    EXPECT_NE(log.Finish().find("Configuration:TuioProfile: \"Standard\" is no TUIO profile"), std::string::npos);
}

}  // namespace
}  // namespace skyplate::service::output
