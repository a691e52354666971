// Scripted strokes on an emulated 65-inch frame, received the way applications receive them: TUIO
// through oscdump, and the XML touch stream through a TCP client. Every reported position lies on the
// scripted stroke, each finger keeps one identifier from touch-down to lift-off, and both outputs agree.
#include <unistd.h>

#include <cmath>
#include <future>
#include <set>

#include "tests/integration/ServiceFixture.h"
#include "tests/integration/TwoStrokes.h"

namespace skyplate::integration {
namespace {

constexpr double kOnStroke = 0.01;  // a 65-inch frame's LED pitch is about 5 mm: 0.0035 of its width

double DistanceToStroke(const TouchPoint& p, const Stroke& s) {
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    double t = ((p.x - s.x1) * dx + (p.y - s.y1) * dy) / (dx * dx + dy * dy);
    t = std::fmax(0.0, std::fmin(1.0, t));
    return std::hypot(p.x - (s.x1 + t * dx), p.y - (s.y1 + t * dy));
}

// Checks one output's tracks: two identifiers, each following one stroke from its start to its end.
// Gives the identifiers in stroke order.
void CheckStrokes(const std::vector<TouchFrame>& frames, const char* output, std::vector<int>& identifiers) {
    SCOPED_TRACE(output);
    const std::map<int, std::vector<TouchPoint>> tracks = TracksById(frames);
    EXPECT_EQ(tracks.size(), 2u) << "each finger keeps one identifier";
    for (const Stroke& stroke : kTwoStrokes) {
        int found = -1;
        for (const auto& [id, track] : tracks)
            if (Distance(track.front(), stroke.x1, stroke.y1) < kOnStroke) found = id;
        ASSERT_GE(found, 0) << "no track starts at (" << stroke.x1 << ", " << stroke.y1 << ")";
        identifiers.push_back(found);
        const std::vector<TouchPoint>& track = tracks.at(found);
        EXPECT_LT(Distance(track.back(), stroke.x2, stroke.y2), kOnStroke);
        size_t offStroke = 0;
        for (const TouchPoint& point : track) offStroke += DistanceToStroke(point, stroke) > kOnStroke;
        EXPECT_EQ(offStroke, 0u) << "of " << track.size() << " positions of identifier " << found;
        EXPECT_GT(track.size(), 100u) << "a 2.1 s stroke spans about 200 dispatches";
    }
    EXPECT_NE(identifiers[0], identifiers[1]);
}

class TouchDelivery : public ServiceWithFrames {};

TEST_F(TouchDelivery, ScriptedStrokesReachOscdumpAndTheXmlStreamAtTheirPositionsWithStableIdentifiers) {
    ASSERT_NO_FATAL_FAILURE(StartAll({"preset=E65-7"}));
    OscdumpReader oscdump;
    ASSERT_TRUE(oscdump.WaitForFirstBundle()) << "oscdump (liblo-tools) receives nothing on UDP 3333";
    XmlStreamClient stream;
    ASSERT_TRUE(stream.Connected());
    ASSERT_NO_FATAL_FAILURE(LetFramesSettle(1));

    WriteFile(install_.File("strokes.scenario"), kTwoStrokesScenario);
    Emulate("scenario " + install_.File("strokes.scenario"));
    // The stream is read while the strokes play: a client that does not keep up loses whole packets.
    std::future<std::string> played = std::async(std::launch::async, [&] { return emulator_->Command("wait 30"); });
    while (played.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) stream.Poll(20);
    ASSERT_EQ(played.get(), "ok");
    // The lift-off: an empty alive list after the strokes.
    ASSERT_TRUE(stream.PollUntil([](const TouchFrame& f) { return f.alive.empty() && f.fseq > 0; }, 3000));
    ASSERT_TRUE(stream.PollUntil([](const TouchFrame& f) { return !f.touches.empty(); }, 0))
        << "the XML client saw no touch; " << service_->DescribeEnd();
    usleep(200 * 1000);  // oscdump's last lines

    const std::vector<TouchFrame> tuio = oscdump.Frames();
    std::vector<int> tuioIds, xmlIds;
    ASSERT_NO_FATAL_FAILURE(CheckStrokes(tuio, "TUIO through oscdump", tuioIds));
    ASSERT_NO_FATAL_FAILURE(CheckStrokes(stream.Frames(), "XML stream", xmlIds));
    EXPECT_EQ(tuioIds, xmlIds) << "both outputs carry the same identifiers";
    EXPECT_EQ(oscdump.ForeignLines(), 0u);
    EXPECT_EQ(stream.BrokenPackets(), 0u);

    // Every bundle holds a set for each alive identifier, and fseq counts the dispatches up.
    size_t mismatched = 0, backwards = 0;
    for (size_t i = 0; i < tuio.size(); ++i) {
        std::set<int> alive(tuio[i].alive.begin(), tuio[i].alive.end()), set;
        for (const TouchPoint& touch : tuio[i].touches) set.insert(touch.id);
        mismatched += alive != set;
        backwards += i > 0 && tuio[i].fseq <= tuio[i - 1].fseq;
    }
    EXPECT_EQ(mismatched, 0u);
    EXPECT_EQ(backwards, 0u);
}

}  // namespace
}  // namespace skyplate::integration
