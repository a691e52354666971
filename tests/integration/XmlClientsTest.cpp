// Thirty-two clients on the XML touch stream, eight of which stop reading. The readers keep receiving
// whole packets with the touch, TUIO keeps flowing, the service does not pile up what the stalled
// clients do not take, and a stalled client that reads again gets whole packets only.
#include "tests/integration/LoadSupport.h"

namespace skyplate::integration {
namespace {

constexpr int kClients = 32;  // the most the stream serves
constexpr int kStalled = 8;
constexpr int kRunSeconds = 10;

bool HasTouch(const TouchFrame& frame) { return !frame.touches.empty(); }

class XmlClients : public ServiceWithFrames {};

TEST_F(XmlClients, ThirtyTwoClientsSomeOfWhichStopReading) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(1));
    OscdumpReader oscdump;
    ASSERT_TRUE(oscdump.WaitForFirstBundle());
    WriteFile(install_.File("steady.scenario"), BackAndForthScenario(1, 0.5, kRunSeconds + 20));
    Emulate("scenario " + install_.File("steady.scenario"));

    // Stalled clients take a small receive buffer, so that they are full within a second.
    std::vector<std::unique_ptr<XmlStreamClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<XmlStreamClient>(i < kStalled ? 4096 : 0));
        ASSERT_TRUE(clients.back()->Connected()) << "client " << i;
    }
    const std::vector<XmlStreamClient*> readers = [&] {
        std::vector<XmlStreamClient*> list;
        for (int i = kStalled; i < kClients; ++i) list.push_back(clients[i].get());
        return list;
    }();
    auto readAll = [&](unsigned milliseconds) {
        const Clock::time_point start = Clock::now();
        while (MillisecondsSince(start) < milliseconds) {
            for (XmlStreamClient* reader : readers) reader->Poll(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    readAll(2000);
    const ProcessUsage before = ReadProcessUsage(service_->Pid());
    for (XmlStreamClient* reader : readers) reader->ForgetFrames();
    readAll(kRunSeconds * 1000);
    const ProcessUsage after = ReadProcessUsage(service_->Pid());

    for (size_t i = 0; i < readers.size(); ++i) {
        SCOPED_TRACE("reader " + std::to_string(i));
        EXPECT_GT(readers[i]->Frames().size(), 100u) << "packets in " << kRunSeconds << " s";
        EXPECT_TRUE(HasTouch(readers[i]->Frames().back()) || HasTouch(readers[i]->Frames().end()[-2]));
        EXPECT_EQ(readers[i]->BrokenPackets(), 0u);
    }
    ExpectUsageBackTo(before, after, service_->Pid());

    // TUIO went on meanwhile: its last bundles carry the touch.
    const std::vector<TouchFrame> tuio = oscdump.Frames();
    ASSERT_GT(tuio.size(), 100u);
    EXPECT_TRUE(HasTouch(tuio.back()) || HasTouch(tuio.end()[-2]));

    // The stalled clients read again: what they get is whole packets, and new ones follow.
    for (int i = 0; i < kStalled; ++i) {
        SCOPED_TRACE("stalled client " + std::to_string(i));
        EXPECT_TRUE(clients[i]->Poll(200));
        EXPECT_TRUE(clients[i]->PollUntil(HasTouch, 3000));
        EXPECT_EQ(clients[i]->BrokenPackets(), 0u);
    }
}

}  // namespace
}  // namespace skyplate::integration
