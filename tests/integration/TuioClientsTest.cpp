// The TUIO output as a strict TUIO 1.1 client takes it (tests/support/TuioChecker.h), with the service program and
// emulated frames: no touch outlives the service's stop or a frame that fell silent, the classic profile's bytes are
// what they always were, and the standard profile keeps its promises through strokes, a pinch, taps and a replug.
#include <cstdio>
#include <future>
#include <set>

#include "SkyPlateService/output/TuioBundle.h"
#include "ZelSource/network/ZelOscSender.h"
#include "osc/OscOutboundPacketStream.h"
#include "tests/integration/ServiceFixture.h"
#include "tests/support/DatagramReceiver.h"
#include "tests/support/TuioChecker.h"

namespace skyplate::integration {
namespace {

using tests::DatagramReceiver;
using tests::TuioChecker;

constexpr int kTuioPort = 3333;

// The classic bundle that WriteTuioBundle makes of what a datagram says: equal bytes show that the
// datagram is exactly the classic form, not merely something that parses alike.
std::string ClassicBytesOf(const std::string& datagram) {
    tests::OscBundle bundle;
    std::string error;
    if (!tests::DecodeBundle(datagram, bundle, error)) return "undecodable: " + error;
    service::engine::TouchEntry entries[service::engine::TouchTable::kEntries];
    int32_t fseq = 0;
    for (const tests::OscMessage& m : bundle.messages) {
        if (m.arguments.empty()) return "a message without arguments";
        const std::string& command = m.arguments[0].s;
        if (command == "set" && m.arguments.size() == 7 && m.arguments[1].i >= 0 && m.arguments[1].i < 256) {
            service::engine::TouchEntry& entry = entries[m.arguments[1].i];
            entry.alive = 1;
            entry.record.identifier = m.arguments[1].i;
            entry.record.x = m.arguments[2].f;
            entry.record.y = m.arguments[3].f;
            entry.record.width = m.arguments[5].f;
            entry.record.height = m.arguments[6].f;
        } else if (command == "fseq" && m.arguments.size() == 2) {
            fseq = m.arguments[1].i;
        }
    }
    std::vector<char> buffer(ZelSource::ZelOscSender::kPacketCapacity);
    osc::OutboundPacketStream stream(buffer.data(), buffer.size());
    service::output::WriteTuioBundle(stream, entries, fseq);
    return std::string(stream.Data(), stream.Size());
}

int FseqOf(const std::string& datagram) {
    tests::OscBundle bundle;
    std::string error;
    if (!tests::DecodeBundle(datagram, bundle, error) || bundle.messages.empty() ||
        bundle.messages.back().arguments.empty())
        return 0;
    return bundle.messages.back().arguments.back().i;
}

// The last alive list of every source.
std::map<std::string, std::vector<int32_t>> LastAlive(const TuioChecker& checker) {
    std::map<std::string, std::vector<int32_t>> last;
    for (const auto& record : checker.AliveHistory()) last[record.source] = record.alive;
    return last;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class TuioClients : public ServiceWithFrames {
protected:
    void UseProfile(const std::string& profile) {
        WriteFile(install_.File("Data/Configuration.xml"), "<Configuration><Version>2.0.0.0</Version><TuioProfile>" +
                                                               profile + "</TuioProfile></Configuration>");
    }

    TuioChecker CheckAll(bool standard) {
        TuioChecker checker(standard);
        for (const tests::Datagram& d : tuio_.Received()) checker.Feed(d.bytes, d.arrivedUs);
        return checker;
    }

    // One emulator command that must answer "ok", with the XML stream read while it runs (a client that
    // does not keep up loses packets, and the test wants the last one).
    void EmulateReading(XmlStreamClient& stream, const std::string& command) {
        std::future<std::string> reply = std::async(std::launch::async, [&] { return emulator_->Command(command); });
        while (reply.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) stream.Poll(20);
        ASSERT_EQ(reply.get().substr(0, 2), "ok") << command;
    }

    // Reads the XML stream until the service closes it: its last packet.
    TouchFrame LastXmlPacket(XmlStreamClient& stream) {
        while (stream.Poll(200)) {
        }
        return stream.Frames().empty() ? TouchFrame{} : stream.Frames().back();
    }

    DatagramReceiver tuio_{kTuioPort};
};

TEST_F(TuioClients, ClassicBundlesAreUnchangedAndNoTouchOutlivesTheStop) {
    ASSERT_TRUE(tuio_.Bound());
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    XmlStreamClient stream;
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(1));
    Emulate("gesture drag 0.2 0.4 0.7 0.6");
    ASSERT_NO_FATAL_FAILURE(EmulateReading(stream, "wait 30"));
    stream.ForgetFrames();
    Emulate("put 1 0.5 0.5");
    Emulate("put 2 0.3 0.7");
    ASSERT_TRUE(stream.PollUntil([](const TouchFrame& f) { return f.touches.size() == 2; }, 5000));
    ASSERT_NO_FATAL_FAILURE(StopService());
    const TouchFrame lastXml = LastXmlPacket(stream);

    const std::vector<tests::Datagram> received = tuio_.Received();
    TuioChecker checker = CheckAll(false);
    EXPECT_EQ(Joined(checker.Errors()), "");
    size_t reshaped = 0, withTouches = 0;
    for (const tests::Datagram& d : received) {
        reshaped += ClassicBytesOf(d.bytes) != d.bytes;
        withTouches += d.bytes.find("set") != std::string::npos;
    }
    EXPECT_EQ(reshaped, 0u) << "of " << received.size() << " datagrams";
    // The output period, for the record (timing is measured, not asserted): fseq counts the dispatches.
    // The last datagram is the stop's final dispatch, after the output thread had ended: left out.
    if (received.size() > 2) {
        const tests::Datagram& first = received.front();
        const tests::Datagram& last = received[received.size() - 2];
        const int dispatches = FseqOf(last.bytes) - FseqOf(first.bytes);
        std::printf("%d dispatches, %.4f ms apart on average\n", dispatches,
                    (last.arrivedUs - first.arrivedUs) / 1000.0 / std::max(dispatches, 1));
    }
    EXPECT_GT(withTouches, 50u);
    EXPECT_EQ(checker.Sources(), std::set<std::string>{""});
    ASSERT_FALSE(checker.AliveHistory().empty());
    EXPECT_TRUE(checker.AliveHistory().back().alive.empty()) << "the last bundle still lists touches";
    EXPECT_TRUE(lastXml.alive.empty() && lastXml.touches.empty()) << "the last XML packet still lists touches";
    EXPECT_GT(lastXml.fseq, 0);
}

TEST_F(TuioClients, SilentFrameLosesItsTouchesInBothOutputsAndGetsThemBackAsNewTouches) {
    UseProfile("standard");
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7", "preset=D19,name=frame1"}));
    XmlStreamClient stream;
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(2));
    Emulate("put 1 0.3 0.3");
    Emulate("@1 put 1 0.6 0.6");
    ASSERT_TRUE(stream.PollUntil([](const TouchFrame& f) { return f.touches.size() == 2; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return LastAlive(CheckAll(true)).size() == 2; }, 2000));
    const auto before = LastAlive(CheckAll(true));
    std::string first, second;  // the frames' sources
    for (const auto& [source, alive] : before) (source.rfind("skyplate:1@", 0) == 0 ? first : second) = source;
    ASSERT_EQ(before.at(first).size(), 1u);
    ASSERT_EQ(before.at(second).size(), 1u);

    stream.ForgetFrames();
    const int64_t hung = tests::NowUs();
    Emulate("@1 hang on");
    ASSERT_TRUE(stream.PollUntil([](const TouchFrame& f) { return f.touches.size() == 1; }, 3000));
    EXPECT_LT(stream.Frames().back().alive.front(), kSlotSize) << "the first frame's touch stays";
    int64_t goneAfterUs = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const TuioChecker checker = CheckAll(true);
            for (const auto& record : checker.AliveHistory())
                if (record.source == second && record.arrivedUs > hung && record.alive.empty()) {
                    goneAfterUs = record.arrivedUs - hung;
                    return true;
                }
            return false;
        },
        3000));
    // About 250 ms of silence and one dispatch; the session itself holds on for seconds.
    std::printf("the silent frame's touch left the TUIO output %.0f ms after its frame hung\n", goneAfterUs / 1000.0);
    EXPECT_LT(goneAfterUs, 1500000);

    Emulate("@1 hang off");
    ASSERT_TRUE(WaitUntil([&] { return !LastAlive(CheckAll(true))[second].empty(); }, 5000)) << service_->DescribeEnd();
    const auto after = LastAlive(CheckAll(true));
    EXPECT_NE(after.at(second), before.at(second)) << "the touch comes back as a new one";
    EXPECT_EQ(after.at(first), before.at(first)) << "the other frame's touch went on unchanged";
    ASSERT_TRUE(stream.PollUntil([](const TouchFrame& f) { return f.touches.size() == 2; }, 3000));

    // The first frame's touch was listed in every one of its bundles throughout.
    size_t firstBundles = 0, firstChanged = 0;
    const TuioChecker checker = CheckAll(true);
    for (const auto& record : checker.AliveHistory()) {
        if (record.source != first || record.arrivedUs < hung) continue;
        ++firstBundles;
        firstChanged += record.alive != before.at(first);
    }
    EXPECT_GT(firstBundles, 20u);
    EXPECT_EQ(firstChanged, 0u);
    EXPECT_EQ(CountLinesWith(service_->Log(), "sent no scan for"), 1u) << service_->Log();
    ASSERT_NO_FATAL_FAILURE(StopService());
    EXPECT_EQ(Joined(CheckAll(true).Errors()), "");
}

const char* const kStrokes =
    "0     down 1 0.20 0.30\n"
    "0     down 2 0.20 0.70\n"
    "300   glide 1 0.80 0.30 1500\n"
    "300   glide 2 0.50 0.45 1500\n"
    "2100  up 1\n"
    "2100  up 2\n"
    "2300  gesture tap 0.4 0.4\n"
    "2600  gesture tap 0.6 0.4\n"
    "2900  gesture doubletap 0.5 0.6\n";

TEST_F(TuioClients, StandardProfileHoldsThroughStrokesPinchTapsAndAReplug) {
    UseProfile("standard");
    ASSERT_TRUE(tuio_.Bound());
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7", "preset=E65-7,name=frame1"}));
    XmlStreamClient stream;
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(2));

    WriteFile(install_.File("strokes.scenario"), kStrokes);
    Emulate("scenario " + install_.File("strokes.scenario"));
    Emulate("@1 gesture pinch 0.5 0.5 0.1 0.4 100");
    ASSERT_NO_FATAL_FAILURE(EmulateReading(stream, "@1 wait 30"));
    // The second frame is pulled out and plugged in again while the first one draws.
    Emulate("@1 unplug");
    Emulate("@1 replug");
    ASSERT_NO_FATAL_FAILURE(EmulateReading(stream, "wait 30"));
    ASSERT_TRUE(WaitForFrames(FrameIdentifiers(2))) << service_->DescribeEnd();
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(2, 200));
    Emulate("@1 gesture drag 0.2 0.5 0.8 0.5 100");
    ASSERT_NO_FATAL_FAILURE(EmulateReading(stream, "@1 wait 30"));
    // Fingers down on both frames at the stop.
    stream.ForgetFrames();
    Emulate("put 1 0.5 0.5");
    Emulate("@1 put 1 0.5 0.5");
    ASSERT_TRUE(stream.PollUntil([](const TouchFrame& f) { return f.touches.size() == 2; }, 5000));
    ASSERT_NO_FATAL_FAILURE(StopService());
    const TouchFrame lastXml = LastXmlPacket(stream);

    TuioChecker checker = CheckAll(true);
    const size_t windows = checker.CheckVelocities(400000, 0.05);
    EXPECT_EQ(Joined(checker.Errors()), "");
    EXPECT_GT(windows, 100u) << "velocity windows checked";
    std::printf("%zu velocity windows checked\n", windows);
    const std::set<std::string> sources = checker.Sources();
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources.begin()->rfind("skyplate:1@", 0), 0u);
    EXPECT_EQ(std::next(sources.begin())->rfind("skyplate:2@", 0), 0u);
    // Strokes 2, taps 4, then 1 at the stop; pinch 2, drag 1, then 1 at the stop, across the replug.
    EXPECT_EQ(checker.SessionsBySource().at(*sources.begin()).size(), 7u);
    EXPECT_EQ(checker.SessionsBySource().at(*std::next(sources.begin())).size(), 4u) << checker.DescribeSessions();
    for (const auto& [source, alive] : LastAlive(checker)) EXPECT_TRUE(alive.empty()) << source;
    EXPECT_TRUE(lastXml.alive.empty() && lastXml.touches.empty()) << "the last XML packet still lists touches";
}

}  // namespace
}  // namespace skyplate::integration
