// Blob detection: candidates, cutting, ghost removal and the limits, on beam
// words from the beam model (or edited from them where a case needs it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Tessellor/model/tests/ScreenHelpers.h"
#include "Tessellor/src/blob_detect.h"

namespace tessellor::model {
namespace {

using testing::FingerAtLed;
using testing::Hold;

// Runs the detection stages alone on the context's current words.
void Detect(ScreenContext& ctx) {
    const bool endedEarly = blob::DetectBeforeMasking(ctx);
    ApplyBackgroundMask(ctx);
    blob::DetectAfterMasking(ctx, endedEarly);
}

void LoadWords(ModelScreen& screen, const std::vector<uint16_t>& words) {
    std::copy(words.begin(), words.end(), screen.context().beamWords);
}

TEST(Detection, EmptyScreenGivesNoCandidateAndNoTouch) {
    for (const FrameModel& frame : ModelledFrames()) {
        ModelScreen screen(frame);
        Hold(screen, {}, 3);
        EXPECT_EQ(+screen.context().candidateCount, 0) << frame.name;
        EXPECT_EQ(+screen.context().outCount, 0) << frame.name;
    }
}

TEST(Detection, OneTouchGivesOnePolygonInsideItsRectangle) {
    ModelScreen screen(codec::FrameModelNamed(kSmallFrame));
    const BeamModel& model = screen.model();
    // Straight beams 20 to 22 dark on X, 30 and 31 on Y.
    const Finger finger = FingerAtLed(model, 21.5, 31.0, 2.5 * model.mmPerLed());
    LoadWords(screen, model.BeamWords({finger}));
    ScreenContext& ctx = screen.context();
    Detect(ctx);

    ASSERT_EQ(+ctx.candidateCount, 1);
    const CandidateRect& c = ctx.candidates[0];
    EXPECT_EQ(+c.xStart, ctx.nY + 1 + 20);
    EXPECT_EQ(+c.xEnd, ctx.nY + 1 + 23);
    EXPECT_EQ(+c.yStart, 30);
    EXPECT_EQ(+c.yEnd, 32);
    ASSERT_EQ(+ctx.blobCount, 1);
    const BlobRecord& blob = ctx.blobs[0];
    EXPECT_LT(+blob.area, 3 * ctx.pitchX * 2 * ctx.pitchY) << "oblique beams cut the rectangle";
    const float eps = 1e-6f;
    for (int v = 0; v < blob.vertexCount; ++v) {
        EXPECT_GE(+blob.vertices[v][0], 20 * ctx.pitchX - eps);
        EXPECT_LE(+blob.vertices[v][0], 23 * ctx.pitchX + eps);
        EXPECT_GE(+blob.vertices[v][1], 30 * ctx.pitchY - eps);
        EXPECT_LE(+blob.vertices[v][1], 32 * ctx.pitchY + eps);
    }
    EXPECT_NEAR(+blob.x, 21.5 * ctx.pitchX, 0.5 * ctx.pitchX);
    EXPECT_NEAR(+blob.y, 31.0 * ctx.pitchY, 0.5 * ctx.pitchY);
}

TEST(Detection, TwoDiagonalTouchesLoseTheirGhosts) {
    for (const FrameModel& frame : ModelledFrames()) {
        ModelScreen screen(frame);
        const std::vector<Finger> fingers{{{0.3, 0.35}, 10.0}, {{0.62, 0.7}, 10.0}};
        Hold(screen, fingers, 6);
        const ScreenContext& ctx = screen.context();
        EXPECT_EQ(+ctx.runsX, 2);
        EXPECT_EQ(+ctx.runsY, 2);
        EXPECT_EQ(+ctx.candidateCount, 4) << "a two by two grid, two of them ghosts";
        const auto touches = screen.Touches();
        ASSERT_EQ(touches.size(), 2u) << frame.name;
        for (const Finger& finger : fingers) {
            const bool found = std::any_of(touches.begin(), touches.end(), [&](const BlobRecord& t) {
                return screen.model().DistanceMm(finger.screen, {t.x, t.y}) < 3.0;
            });
            EXPECT_TRUE(found) << frame.name << " finger at " << finger.screen.x << "," << finger.screen.y;
        }
    }
}

TEST(Detection, GhostEliminationKeepsTheTouchesOfAFullGrid) {
    // Four fingers on the corners of a rectangle plus one off the grid: the
    // candidates between them are cut away or fail to explain enough beams.
    for (const FrameModel& frame : ModelledFrames()) {
        ModelScreen screen(frame);
        const std::vector<Finger> fingers{
            {{0.2, 0.2}, 10.0}, {{0.5, 0.25}, 10.0}, {{0.3, 0.6}, 10.0}, {{0.75, 0.55}, 10.0}, {{0.55, 0.85}, 10.0}};
        Hold(screen, fingers, 8);
        const auto touches = screen.Touches();
        EXPECT_EQ(touches.size(), fingers.size()) << frame.name;
        for (const Finger& finger : fingers) {
            const bool found = std::any_of(touches.begin(), touches.end(), [&](const BlobRecord& t) {
                return screen.model().DistanceMm(finger.screen, {t.x, t.y}) < 3.0;
            });
            EXPECT_TRUE(found) << frame.name << " finger at " << finger.screen.x << "," << finger.screen.y;
        }
    }
}

TEST(Detection, ThreeBlobsOfATwoByTwoGridKeepTheEndsOfTheLongestSide) {
    // Three fingers in an L on a two by two grid: the corner finger lies
    // opposite the longest side and is dropped as the likely ghost.
    ModelScreen screen(codec::FrameModelNamed(kSmallFrame));
    const Point corner{0.3, 0.3}, alongX{0.7, 0.3}, alongY{0.3, 0.55};
    const std::vector<Finger> fingers{{corner, 10.0}, {alongX, 10.0}, {alongY, 10.0}};
    LoadWords(screen, screen.model().BeamWords(fingers));
    ScreenContext& ctx = screen.context();
    blob::DetectBeforeMasking(ctx);
    ASSERT_EQ(+ctx.runsX, 2);
    ASSERT_EQ(+ctx.runsY, 2);
    ASSERT_EQ(+ctx.blobCount, 3) << "the fourth corner is cut away by lit oblique beams";
    ApplyBackgroundMask(ctx);
    blob::DetectAfterMasking(ctx, false);
    ASSERT_EQ(+ctx.blobCount, 2);
    Hold(screen, fingers, 6);
    const auto touches = screen.Touches();
    ASSERT_EQ(touches.size(), 2u);
    for (const BlobRecord& t : touches) EXPECT_GT(screen.model().DistanceMm(corner, {t.x, t.y}), 50.0);
}

// The fingers' words with every straight Y beam lit: the touch is seen on the X row only.
std::vector<uint16_t> HiddenFromYRow(const BeamModel& model, const std::vector<Finger>& fingers) {
    std::vector<uint16_t> words = model.BeamWords(fingers);
    for (int j = model.frame().extraY; j < model.nY() - model.frame().extraY; ++j)
        words[model.YWordIndex(j)] |= uint16_t(1u << model.BeamBit(0));
    return words;
}

TEST(Detection, OneAxisTouchOnlyContinuesAnEstablishedTouch) {
    const Finger finger{{0.5, 0.5}, 10.0};
    {
        ModelScreen fresh(codec::FrameModelNamed(kSmallFrame));
        const std::vector<uint16_t> words = HiddenFromYRow(fresh.model(), {finger});
        for (int s = 0; s < 5; ++s) fresh.ScanRawWords(words);
        EXPECT_EQ(+fresh.context().runsY, 0);
        EXPECT_EQ(+fresh.context().runsX, 1);
        EXPECT_EQ(+fresh.context().outCount, 0) << "nothing tracked: dropped as noise";
    }
    struct Case {
        int heldScans;
        bool continues;
    };
    for (const Case c : {Case{30, false}, Case{80, true}}) {
        ModelScreen screen(codec::FrameModelNamed(kSmallFrame));
        Hold(screen, {finger}, c.heldScans);
        const int id = screen.Touches().at(0).id;
        screen.ScanRawWords(HiddenFromYRow(screen.model(), {finger}));
        const auto touches = screen.Touches();
        ASSERT_EQ(touches.size(), 1u) << "the lost touch is still reported";
        EXPECT_EQ(+touches[0].id, id);
        EXPECT_EQ(touches[0].missed == 0, c.continues) << "held " << c.heldScans;
    }
}

TEST(Detection, DenseNoiseStaysWithinEveryCapacity) {
    // A tall frame with pitches of over 5 mm whose every other straight beam
    // is dark and every oblique beam dark too: 31 X runs times 450 Y runs, and
    // nothing cuts the 1 by 1 LED rectangles.
    FrameModel tall = codec::FrameModelNamed("E65-5");
    tall.name = "tall";
    tall.geometry = {200.0f, 100, 900, 5, 5, 4, 40};
    tall.extraX = tall.extraY = 0;
    ModelScreen screen(tall);
    const BeamModel& model = screen.model();
    std::vector<uint16_t> words(model.wordCount(), 0x1F);
    for (int j = 0; j < model.nY(); j += 2) words[model.YWordIndex(j)] = 0;
    for (int i = 0; i < 62; i += 2) words[model.XWordIndex(i)] = 0;
    ScreenContext& ctx = screen.context();
    const float penEnabled = ctx.penEnabled = 0.25f;  // the field after the live list
    for (int s = 0; s < 10; ++s) {
        screen.ScanRawWords(words);
        EXPECT_EQ(+ctx.runsX, 31);
        EXPECT_EQ(+ctx.runsY, 450);
        EXPECT_EQ(+ctx.candidateCount, TESSELLOR_MAX_CANDIDATES);
        EXPECT_LE(+ctx.outCount, 48);
        EXPECT_LE(+ctx.liveCount, TESSELLOR_MAX_BLOBS);
    }
    EXPECT_EQ(+ctx.penEnabled, penEnabled);
    // Detection alone keeps to 99 polygons and 48 blobs.
    LoadWords(screen, words);
    EXPECT_FALSE(blob::DetectBeforeMasking(ctx));
    EXPECT_EQ(+ctx.blobCount, 99);
    ApplyBackgroundMask(ctx);
    blob::DetectAfterMasking(ctx, false);
    EXPECT_LE(+ctx.blobCount, 48);
}

}  // namespace
}  // namespace tessellor::model
