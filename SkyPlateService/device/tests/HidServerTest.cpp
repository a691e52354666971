// The packet server against an emulated frame: reassembly, queues, requests and the frame going away.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "Protocol/PacketIdentifiers.h"
#include "SkyPlateService/device/ZelHIDServer.h"
#include "SkyPlateService/device/tests/EmulatedFrame.h"
#include "ZelSource/platform/clock.h"
#include "tests/support/Files.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/Wait.h"

namespace skyplate::service::device {

using namespace skyplate::tests;
using namespace testing;
namespace {

using namespace ZelSource;
using namespace skyplate::protocol;
using Message = EmulatedFrame::Message;
using Report = EmulatedFrame::Report;

constexpr uint8_t kMarker = 99;  // a packet the tests send last: once it is queued, all before it were seen

Message Payload(size_t size, uint8_t seed) {
    Message payload(size);
    for (size_t i = 0; i < size; ++i) payload[i] = static_cast<uint8_t>(seed + i * 3);
    return payload;
}

// The packet as the server delivers it: the payload padded to whole blocks.
Message Padded(Message payload) {
    payload.resize(std::max<size_t>(1, (payload.size() + 58) / 59) * 59, 0);
    return payload;
}

class PacketServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(frame_.PlugIn());
        ASSERT_TRUE(server_.Open(frame_.Path()));
        ASSERT_TRUE(frame_.WaitForHost());
    }

    // The next answer-queue packet, waiting at most 2000 ms.
    std::unique_ptr<DevicePacket> NextAnswer() {
        std::unique_ptr<DevicePacket> packet;
        WaitUntil([&] { return (packet = server_.PopPacket(false)) != nullptr; }, 2000);
        return packet;
    }

    // Sends the marker and collects every answer-queue packet that arrived before it.
    std::vector<std::unique_ptr<DevicePacket>> AnswersUpToMarker() {
        frame_.SendPacket(kMarker, {});
        std::vector<std::unique_ptr<DevicePacket>> answers;
        while (std::unique_ptr<DevicePacket> packet = NextAnswer()) {
            if (packet->identifier == kMarker) return answers;
            answers.push_back(std::move(packet));
        }
        ADD_FAILURE() << "the marker never arrived";
        return answers;
    }

    LogCapture log_;  // first, so that it sees everything and outlives the server's threads
    TempFolder folder_;
    ScopedEnvironment deviceDir_{"SKYPLATE_DEVICE_DIR", folder_.Path()};
    EmulatedFrame frame_{folder_ / "frame"};
    ZelHIDServer server_;
};

TEST_F(PacketServer, OneBlockPacketIsCompleteWith59Bytes) {
    EXPECT_EQ(ZelEvtWait(server_.PacketEvent(), 0), 0);
    frame_.SendPacket(PACKET_IDEN_GET_CONFIG, Payload(38, 1), /*subCode=*/5);
    std::unique_ptr<DevicePacket> packet = NextAnswer();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->identifier, PACKET_IDEN_GET_CONFIG);
    EXPECT_EQ(packet->length, 59);
    EXPECT_EQ(packet->data, Padded(Payload(38, 1)));
    EXPECT_EQ(packet->subCode, 5);
    EXPECT_EQ(ZelEvtWait(server_.PacketEvent(), 2000), 1);  // the event's relay thread marks it soon after
    EXPECT_FALSE(log_.Contains("checksum failed"));
}

// Blocks of a three-block packet sent in the listed order: only a sound sequence is delivered.
TEST_F(PacketServer, BlockSequences) {
    struct Case {
        const char* name;
        std::vector<int> order;
        bool delivered;
        const char* logged;
    } cases[] = {
        {"in order", {0, 1, 2}, true, nullptr},
        {"lost middle block", {0, 2}, false, "Invalid block! index:2, previous index:0 ON ZelHIDServer"},
        {"repeated block", {0, 1, 1, 2}, true, "Invalid block! index:1, previous index:1 ON ZelHIDServer"},
        {"out of order", {0, 2, 1}, false, "Invalid block! index:2, previous index:0 ON ZelHIDServer"},
        {"no first block", {1, 2}, false, nullptr},
        {"restarted by a new first block", {0, 1, 0, 1, 2}, true, nullptr},
    };
    Message payload = Payload(150, 7);
    std::vector<Report> blocks = EmulatedFrame::Blocks(PACKET_IDEN_GET_EFFECTS, payload);
    ASSERT_EQ(blocks.size(), 3u);
    for (const Case& c : cases) {
        std::vector<Report> sent;
        for (int index : c.order) sent.push_back(blocks[index]);
        frame_.SendReports(sent);
        auto answers = AnswersUpToMarker();
        ASSERT_EQ(answers.size(), c.delivered ? 1u : 0u) << c.name;
        if (c.delivered) {
            EXPECT_EQ(answers[0]->length, 177) << c.name;
            EXPECT_EQ(answers[0]->data, Padded(payload)) << c.name;
        }
        if (c.logged) {
            EXPECT_TRUE(log_.Contains(c.logged)) << c.name;
        }
    }
    // After all that, the next packet is whole again.
    frame_.SendPacket(PACKET_IDEN_GET_INFO, Payload(18, 3));
    std::unique_ptr<DevicePacket> packet = NextAnswer();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->data, Padded(Payload(18, 3)));
}

TEST_F(PacketServer, BlockWithIndexEqualToCountIsDropped) {
    std::vector<Report> blocks = EmulatedFrame::Blocks(PACKET_IDEN_GET_INFO, Payload(18, 1));
    Report excess = blocks[0];
    excess[2] = 0x11;  // index 1 of 1
    frame_.SendReports({blocks[0], excess});
    auto answers = AnswersUpToMarker();
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_TRUE(log_.Contains("Invalid block! count:1,index:1 ON ZelHIDServer "));
}

TEST_F(PacketServer, BadChecksumIsLoggedAndThePacketDeliveredAllTheSame) {
    std::vector<Report> blocks = EmulatedFrame::Blocks(PACKET_IDEN_GET_MODE, {3});
    blocks.back()[4] ^= 0x5A;
    frame_.SendReports(blocks);
    std::unique_ptr<DevicePacket> packet = NextAnswer();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->data[0], 3);
    EXPECT_TRUE(log_.Contains("Debug - Packet checksum failed ON ZelHIDServer"));
}

TEST_F(PacketServer, GarbageOnTheSocketIsDropped) {
    frame_.SendMessage({});
    frame_.SendMessage({3, 16, 0x01});       // shorter than a report
    frame_.SendMessage(Message(200, 0x10));  // longer than a report
    Message zeroId(64, 0);
    zeroId[1] = PACKET_IDEN_GET_CONFIG;
    zeroId[2] = 0x01;
    frame_.SendMessage(zeroId);             // no report id: arrives one byte short
    frame_.SendMessage(Message(64, 0xFF));  // index 15 of 15 with nothing before it
    auto answers = AnswersUpToMarker();
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(log_.Count("Short report! len:"), 2);
    EXPECT_FALSE(server_.IsPulledOut());
}

TEST_F(PacketServer, The31stTouchPacketEmptiesTheFullQueue) {
    server_.fastReply = 0;
    for (uint8_t i = 1; i <= 31; ++i) frame_.SendPacket(PACKET_IDEN_TOUCH_DATA, {i});
    AnswersUpToMarker();
    std::unique_ptr<DevicePacket> only = server_.PopPacket(true);
    ASSERT_TRUE(only);
    EXPECT_EQ(only->data[0], 31);
    EXPECT_TRUE(server_.IsQueueEmpty(true));
    EXPECT_EQ(log_.Count("The touch packets queue filled! "), 1);
}

TEST_F(PacketServer, FastReplyDropsRawScans) {
    ASSERT_EQ(server_.fastReply.load(), 1);  // as constructed
    for (uint8_t i = 1; i <= 5; ++i) frame_.SendPacket(PACKET_IDEN_TOUCH_DATA, Payload(120, i));
    frame_.SendPacket(PACKET_IDEN_IDLE, {});  // unsolicited packets of other kinds still come through
    auto answers = AnswersUpToMarker();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->identifier, PACKET_IDEN_IDLE);
    EXPECT_TRUE(server_.IsQueueEmpty(true));
}

// A session lends the talk thread its scan step: scans go to it in order and never into the queue; those
// queued before it came go first, on the lending thread; the step may send what waits for no answer; once
// it is taken back, scans queue again.
TEST_F(PacketServer, AScanHandlerTakesEveryScanInOrderOnTheTalkThread) {
    server_.fastReply = 0;
    for (uint8_t i = 1; i <= 2; ++i) frame_.SendPacket(PACKET_IDEN_TOUCH_DATA, {i});
    AnswersUpToMarker();
    std::vector<std::pair<uint8_t, bool>> seen;  // first data byte, and whether the lending thread ran it
    const std::thread::id lender = std::this_thread::get_id();
    server_.SetScanHandler([&](std::unique_ptr<DevicePacket> scan) {
        seen.emplace_back(scan->data[0], std::this_thread::get_id() == lender);
        int ok = 0;
        const uint8_t feed = 1;
        server_.Request(ok, 1, PACKET_IDEN_FEED_WATCHDOG, nullptr, 0, &feed, 0);
        EXPECT_EQ(ok, 1);
    });
    for (uint8_t i = 3; i <= 4; ++i) frame_.SendPacket(PACKET_IDEN_TOUCH_DATA, {i});
    frame_.SendPacket(PACKET_IDEN_IDLE, {});
    auto answers = AnswersUpToMarker();
    server_.SetScanHandler(nullptr);  // waits for a step under way: seen is ours again
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->identifier, PACKET_IDEN_IDLE);
    EXPECT_EQ(seen, (std::vector<std::pair<uint8_t, bool>>{{1, true}, {2, true}, {3, false}, {4, false}}));
    EXPECT_TRUE(frame_.WaitForRequests(4));
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_FEED_WATCHDOG), 4);

    frame_.SendPacket(PACKET_IDEN_TOUCH_DATA, {5});
    AnswersUpToMarker();
    std::unique_ptr<DevicePacket> queued = server_.PopPacket(true);
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->data[0], 5);
}

TEST_F(PacketServer, EveryScanCarriesTheTimeItWasRead) {
    // The core library filters scans by these times: two scans sent 40 ms apart keep their spacing
    // however late they are taken from the queue.
    server_.fastReply = 0;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t before = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    frame_.SendPacket(PACKET_IDEN_TOUCH_DATA, {1});
    ZelSleep(40);
    frame_.SendPacket(PACKET_IDEN_TOUCH_DATA, {2});
    AnswersUpToMarker();
    ZelSleep(50);  // a busy session
    std::unique_ptr<DevicePacket> first = server_.PopPacket(true), second = server_.PopPacket(true);
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t after = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
    ASSERT_TRUE(first && second);
    EXPECT_GE(first->arrivalNs, before);
    EXPECT_LE(second->arrivalNs, after - 50'000'000);
    EXPECT_GE(second->arrivalNs - first->arrivalNs, 35'000'000);
}

TEST_F(PacketServer, RequestTakesItsOwnAnswer) {
    Message config = Payload(38, 9);
    frame_.OnRequest(PACKET_IDEN_GET_CONFIG, [&](EmulatedFrame& frame, const Message&) {
        frame.SendPacket(PACKET_IDEN_IDLE, {});  // another packet first: skipped
        frame.SendPacket(PACKET_IDEN_GET_CONFIG, config);
    });
    frame_.SendPacket(PACKET_IDEN_GET_CONFIG, Payload(38, 200));  // stale: queued before the request
    ASSERT_TRUE(WaitUntil([&] { return !server_.IsQueueEmpty(false); }, 2000));

    uint8_t answer[38] = {};
    int ok = -1;
    server_.Request(ok, 0, PACKET_IDEN_GET_CONFIG, answer, sizeof answer, nullptr, 1);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(Message(answer, answer + 38), config);
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_GET_CONFIG), 1);
}

// Two requests in flight (the session's watchdog feed and an RPC request, say) never take each other's
// answers: neither a request that waits for nothing nor one waiting for another identifier.
TEST_F(PacketServer, AnotherRequestLeavesAWaitingAnswerAlone) {
    const Message info = Payload(18, 40);
    frame_.SendPacket(PACKET_IDEN_GET_INFO, info);  // an answer whose request is still looking for it
    ASSERT_TRUE(WaitUntil([&] { return !server_.IsQueueEmpty(false); }, 2000));
    frame_.OnRequest(PACKET_IDEN_GET_CONFIG, [](EmulatedFrame& frame, const Message&) {
        frame.SendPacket(PACKET_IDEN_GET_CONFIG, Payload(38, 1));
    });

    int ok = -1;
    server_.Request(ok, 0, PACKET_IDEN_FEED_WATCHDOG, nullptr, 0, nullptr, 0);
    EXPECT_EQ(ok, 1);
    uint8_t config[38] = {};
    server_.Request(ok, 0, PACKET_IDEN_GET_CONFIG, config, sizeof config, nullptr, 1);
    EXPECT_EQ(ok, 1);

    bool found = false;
    std::unique_ptr<DevicePacket> kept = server_.WaitAnswer(PACKET_IDEN_GET_INFO, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(Message(kept->data.begin(), kept->data.begin() + 18), info);
}

TEST_F(PacketServer, PayloadsOfOneTo59BytesAreSentAndLongerOnesLeftOut) {
    Message payload(60, 0xEE);
    struct Case {
        uint8_t length;
        size_t carried;
    } cases[] = {{0, 0}, {1, 1}, {59, 59}, {60, 0}};
    for (const Case& c : cases) {
        size_t before = frame_.Requests().size();
        int ok = -1;
        server_.Request(ok, c.length, PACKET_IDEN_SET_CONFIG, nullptr, 0, payload.data(), /*wait=*/0);
        EXPECT_EQ(ok, 1);
        ASSERT_TRUE(frame_.WaitForRequests(before + 1));
        Message sent = frame_.Requests().back();
        ASSERT_EQ(sent.size(), 64u);
        EXPECT_EQ(sent[0], kOutputReportId);
        EXPECT_EQ(sent[1], PACKET_IDEN_SET_CONFIG);
        EXPECT_EQ(static_cast<size_t>(std::count(sent.begin(), sent.end(), 0xEE)), c.carried) << int(c.length);
    }
}

TEST_F(PacketServer, AShortAnswerIsDiscardedAndTheRequestRepeated) {
    // Asked for 100 bytes, the frame first answers with one block (59), then with two (118).
    frame_.AnswerInTurn(PACKET_IDEN_READ_NVM, {Payload(40, 1), Payload(100, 2)});
    uint8_t answer[100] = {};
    int ok = -1;
    server_.Request(ok, 0, PACKET_IDEN_READ_NVM, answer, sizeof answer, nullptr, 1);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(Message(answer, answer + 100), Payload(100, 2));
    EXPECT_EQ(frame_.RequestCount(PACKET_IDEN_READ_NVM), 2);
}

TEST_F(PacketServer, ARequestWithoutAnswerGivesUpAfter4000Ms) {
    uint8_t answer[38] = {};
    int ok = -1;
    uint32_t start = ZelTickCount();
    server_.Request(ok, 0, PACKET_IDEN_SLEEP, answer, 1, nullptr, 1);
    uint32_t elapsed = ZelTickCount() - start;
    EXPECT_EQ(ok, 0);
    EXPECT_GT(elapsed, ZelHIDServer::kRequestLimitMs);
    EXPECT_LT(elapsed, 3 * ZelHIDServer::kAnswerWaitMs + 1000);  // bounded: at most three answer waits
    int sends = frame_.RequestCount(PACKET_IDEN_SLEEP);
    EXPECT_TRUE(sends == 2 || sends == 3) << sends;
    EXPECT_TRUE(log_.Contains("Exception - Request timed out"));
}

// The talk thread takes the I/O lock again the moment it lets go; a request waiting for it still gets in.
TEST_F(PacketServer, RequestsGetThroughWhileTheFrameStreamsRawScans) {
    server_.fastReply = 0;
    frame_.Answer(PACKET_IDEN_GET_MODE, {3});
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
        while (streaming) frame_.SendPacket(PACKET_IDEN_TOUCH_DATA, Payload(118, 1));
    });
    // Requests from two threads at once, as the session and the RPC channel send them; each takes the
    // first answer with its identifier, and the frame gives the same answer to both.
    std::atomic<int> answered{0};
    auto requester = [&] {
        for (int i = 0; i < 5; ++i) {
            uint8_t mode = 0;
            int ok = 0;
            server_.Request(ok, 0, PACKET_IDEN_GET_MODE, &mode, 1, nullptr, 1);
            if (ok == 1 && mode == 3) ++answered;
        }
    };
    std::thread other(requester);
    requester();
    other.join();
    streaming = false;
    stream.join();
    EXPECT_EQ(answered.load(), 10);
    EXPECT_FALSE(log_.Contains("Unable to SetPacket"));
}

TEST_F(PacketServer, AFrameThatIsPulledOutIsReportedAndRequestsFailAtOnce) {
    frame_.PullOut();
    ASSERT_TRUE(WaitUntil([&] { return server_.IsPulledOut(); }, 3000));
    EXPECT_TRUE(log_.Contains("Exception - HID Event that device has pulled out"));

    int ok = -1;
    uint32_t start = ZelTickCount();
    server_.Request(ok, 0, PACKET_IDEN_GET_INFO, nullptr, 18, nullptr, 1);
    EXPECT_EQ(ok, 0);
    EXPECT_LT(ZelTickCount() - start, ZelHIDServer::kAnswerWaitMs);
    EXPECT_TRUE(log_.Contains("Debug - Device Unprepared ON ZelHIDServer"));
    EXPECT_TRUE(log_.Contains("Exception - Unable to SetPacket"));

    server_.Close();
    EXPECT_FALSE(server_.IsOpened());
    EXPECT_TRUE(log_.Contains("Talk-thread exit 0x"));
    EXPECT_FALSE(log_.Contains("did not end"));
}

TEST(PacketServerOpen, RefusesWhatIsNoFrame) {
    LogCapture log;
    TempFolder folder;
    ScopedEnvironment deviceDir("SKYPLATE_DEVICE_DIR", folder.Path());
    EmulatedFrame frame(folder / "frame"), small(folder / "small"), bad(folder / "bad");
    ASSERT_TRUE(frame.PlugIn());
    hidsock::Descriptor shortReports = EmulatedFrame::FrameDescriptor();
    shortReports.inputReport = 32;
    ASSERT_TRUE(small.PlugIn(shortReports));
    ASSERT_TRUE(bad.PlugInWithMessage("HIDSOCK/1\nvendor=zz\n"));

    ZelHIDServer server;
    EXPECT_FALSE(server.Open(folder / "missing"));
    EXPECT_FALSE(server.Open(bad.Path()));
    EXPECT_FALSE(server.Open(small.Path()));
    EXPECT_TRUE(log.Contains("Unsupported report length! input:32, output:64 ON ZelHIDServer"));
    EXPECT_FALSE(server.IsOpened());

    EXPECT_TRUE(server.Open(frame.Path()));
    EXPECT_TRUE(server.Open(frame.Path()));   // already open on that path
    EXPECT_FALSE(server.Open(small.Path()));  // already open on another
    EXPECT_EQ(server.DevicePath(), frame.Path());
}

}  // namespace
}  // namespace skyplate::service::device
