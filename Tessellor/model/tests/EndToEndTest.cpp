// Fingers placed through the beam model come back as tracked touches at their
// positions, through the payload each frame model sends; and random beam
// words of any kind leave the output sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "Tessellor/model/tests/ScreenHelpers.h"

namespace tessellor::model {
namespace {

// Three fingers of different sizes are scanned ten times through each frame model's payload, so
// tracking has settled before positions are compared; each finger must then have a touch within
// 2.5 mm.
TEST(EndToEnd, FingersThroughThePayloadComeBackAtTheirPositions) {
    const std::vector<Finger> fingers{{{0.15, 0.2}, 9.0}, {{0.5, 0.45}, 10.0}, {{0.82, 0.7}, 12.0}};
    for (const FrameModel& frame : ModelledFrames()) {
        ModelScreen screen(frame);
        for (int s = 0; s < 10; ++s) screen.ScanPayload(fingers);
        const auto touches = screen.Touches();
        ASSERT_EQ(touches.size(), fingers.size()) << frame.name;
        std::set<int> ids;
        for (const Finger& finger : fingers) {
            // Picks the touch nearest this finger in millimetres; two fingers could pick the same
            // touch, which the set of identities below catches.
            const auto nearest = std::min_element(touches.begin(), touches.end(), [&](const auto& a, const auto& b) {
                return screen.model().DistanceMm(finger.screen, {a.x, a.y}) <
                       screen.model().DistanceMm(finger.screen, {b.x, b.y});
            });
            EXPECT_LT(screen.model().DistanceMm(finger.screen, {nearest->x, nearest->y}), 2.5) << frame.name;
            ids.insert(+nearest->id);
        }
        // A set holding fewer identities than there are fingers means two fingers matched one
        // touch.
        EXPECT_EQ(ids.size(), fingers.size()) << "every finger has its own identity";
    }
}

TEST(EndToEnd, DraggedFingerKeepsItsIdentity) {
    for (const FrameModel& frame : ModelledFrames()) {
        ModelScreen screen(frame);
        const BeamModel& model = screen.model();
        const Point start{0.2, 0.3};
        screen.ScanPayload({{start, 10.0}});
        // at(0) throws if the first scan reports no touch, so the test fails instead of reading
        // past the end.
        const int id = screen.Touches().at(0).id;
        // 300 mm at 4 mm per scan.
        for (int s = 1; s <= 75; ++s) {
            // Each scan moves the finger 4 mm along x and 1.5 mm along y, so scan 75 ends 300 mm
            // by 112.5 mm from the start, the same offset as the resting position below.
            const Finger finger{testing::OffsetMm(model, start, 4.0 * s, 1.5 * s), 10.0};
            screen.ScanPayload({finger});
            const auto touches = screen.Touches();
            ASSERT_EQ(touches.size(), 1u) << frame.name << " scan " << s;
            ASSERT_EQ(+touches[0].id, id) << frame.name << " scan " << s;
        }
        // Resting at the end, the smoothed position settles on the finger.
        const Finger end{testing::OffsetMm(model, start, 300.0, 112.5), 10.0};
        // Twenty scans at rest give the smoothed position time to catch up with the finger before
        // it is checked.
        testing::Hold(screen, {end}, 20);
        EXPECT_LT(model.DistanceMm(end.screen, {screen.Touches()[0].x, screen.Touches()[0].y}), 2.5) << frame.name;
    }
}

TEST(EndToEnd, RandomBeamWordsGiveSoundOutput) {
    // A fixed seed makes the 600 scans of each frame repeat exactly from run to run.
    std::mt19937 random(11);
    for (const FrameModel& frame : ModelledFrames()) {
        ModelScreen screen(frame);
        const BeamModel& model = screen.model();
        const std::vector<uint16_t> empty = model.BeamWords({});
        std::vector<uint16_t> words;
        for (int scan = 0; scan < 600; ++scan) {
            // Mostly empty screens with dark patches, sometimes pure noise, sometimes fingers.
            const int kind = scan % 3;
            if (kind == 0) {
                words.assign(model.wordCount(), 0);
                for (uint16_t& w : words) w = uint16_t(random());
            } else if (kind == 1) {
                words = empty;
                const int patches = int(random() % 40);
                // AND with a random value only clears bits, so a patch can only darken what the
                // empty screen's word had set.
                for (int p = 0; p < patches; ++p) words[random() % words.size()] &= uint16_t(random());
            } else {
                std::vector<Finger> fingers(random() % 12);
                for (Finger& f : fingers)
                    f = {{(random() % 1000) / 1000.0, (random() % 1000) / 1000.0}, 4.0 + random() % 20};
                words = model.BeamWords(fingers);
            }
            screen.ScanRawWords(words);
            const ScreenContext& ctx = screen.context();
            // Each scan is checked on its own: at most 48 outputs, identities in 0 to 47 and never
            // repeated, positions inside the unit square and vertex counts within capacity.
            ASSERT_LE(+ctx.outCount, 48);
            ASSERT_LE(+ctx.liveCount, TESSELLOR_MAX_BLOBS);
            ASSERT_LE(+ctx.candidateCount, TESSELLOR_MAX_CANDIDATES);
            std::set<int> ids;
            for (const BlobRecord& t : screen.Touches()) {
                ASSERT_GE(+t.id, 0);
                ASSERT_LT(+t.id, 48);
                ASSERT_TRUE(ids.insert(+t.id).second) << "identity " << t.id << " reported twice";
                ASSERT_TRUE(t.x >= 0.0f && t.x <= 1.0f && t.y >= 0.0f && t.y <= 1.0f);
                ASSERT_LE(+t.vertexCount, TESSELLOR_MAX_VERTICES);
            }
        }
    }
}

}  // namespace
}  // namespace tessellor::model
