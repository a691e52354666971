// Cutting convex polygons by beam strips: pieces stay convex, keep their
// winding and lie outside the band.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Tessellor/codec/ScreenSetup.h"
#include "Tessellor/model/BeamModel.h"
#include "Tessellor/src/blob_polygon.h"

namespace tessellor::model {
namespace {

// Before each test the fixture sets up its context from the figures of the A21 frame model, which
// fixes the pitches and nY used below.
class PolygonCut : public ::testing::Test {
protected:
    void SetUp() override { codec::SetUpScreen(*ctx_, codec::FiguresOf(codec::FrameModelNamed("A21"))); }

    // The record is zeroed so no field from an earlier case survives, the four corners are written
    // counter-clockwise when x0 < x1 and y0 < y1, and the measures are recomputed from the
    // vertices before area and centre are read.
    void SetSquare(int index, float x0, float y0, float x1, float y1) {
        BlobRecord& b = ctx_->blobs[index];
        std::memset(&b, 0, sizeof b);
        const float v[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        std::memcpy(b.vertices, v, sizeof v);
        b.vertexCount = 4;
        blob::UpdatePolygonMeasures(b);
    }

    // A point's value is its projection on the band direction (ex, ey); a sound piece has every
    // vertex at or below lo, or every vertex at or above hi.
    static double Value(const blob::Band& band, double x, double y) { return band.ex * x + band.ey * y; }

    // Convex, counter-clockwise, no repeated vertex, and outside the open band.
    static void ExpectSoundPiece(const BlobRecord& b, const blob::Band& band) {
        ASSERT_GE(+b.vertexCount, 3);
        ASSERT_LE(+b.vertexCount, TESSELLOR_MAX_VERTICES);
        const double tolerance = 1e-6;
        bool below = true, above = true;
        const int n = b.vertexCount;
        std::vector<Point> v(n);  // copies: the record is packed
        for (int i = 0; i < n; ++i) v[i] = {b.vertices[i][0], b.vertices[i][1]};
        for (int i = 0; i < n; ++i) {
            const Point& p = v[i];
            const Point& q = v[(i + 1) % n];
            const Point& r = v[(i + 2) % n];
            // Differences of floats are exact in double.
            const double turn = (q.x - p.x) * (r.y - q.y) - (q.y - p.y) * (r.x - q.x);
            EXPECT_GT(turn, 0.0) << "vertex " << i + 1 << " of " << n;
            EXPECT_GE(std::hypot(q.x - p.x, q.y - p.y), 0.000001);
            const double f = Value(band, p.x, p.y);
            // The 1e-6 tolerance lets vertices computed on a band edge round slightly into it.
            below = below && f <= band.lo + tolerance;
            above = above && f >= band.hi - tolerance;
        }
        EXPECT_TRUE(below || above) << "a piece reaches into the band";
    }

    codec::ContextArea ctx_;
};

// The square has area 0.0625; band 0.375..0.75 keeps x from 0.25 to 0.375, area 0.125 * 0.25 =
// 0.03125, and band 0.3125..0.4375 leaves two strips 0.0625 wide, each 0.015625.
TEST_F(PolygonCut, EachOutcomeOfAStraightBand) {
    // Square [0.25, 0.5] x [0.25, 0.5] (exact in floats), vertical bands of x.
    struct Case {
        double lo, hi;
        blob::CutOutcome outcome;
        float area;
    };
    const Case cases[] = {
        {0.125, 0.75, blob::CutOutcome::Removed, 0.0f},     {0.75, 0.875, blob::CutOutcome::Unchanged, 0.0625f},
        {0.5, 0.75, blob::CutOutcome::Unchanged, 0.0625f},  // the band's edge touches the polygon
        {0.375, 0.75, blob::CutOutcome::Trimmed, 0.03125f}, {0.3125, 0.4375, blob::CutOutcome::Split, 0.015625f},
    };
    for (const Case& c : cases) {
        SetSquare(0, 0.25f, 0.25f, 0.5f, 0.5f);
        // The second square's centre is x = 0.75, so finding it at index pieces shows the cut's
        // pieces were put in place of the first square ahead of it.
        SetSquare(1, 0.7f, 0.7f, 0.8f, 0.8f);  // a following polygon moves with the cut
        ctx_->blobCount = 2;
        const blob::Band band{1.0, 0.0, c.lo, c.hi};
        EXPECT_EQ(blob::CutBlob(*ctx_, 0, band), c.outcome) << c.lo << ".." << c.hi;
        const int pieces = blob::PieceCount(c.outcome);
        // The count checks PieceCount: 0 for Removed, 1 for Unchanged or Trimmed, 2 for Split.
        ASSERT_EQ(+ctx_->blobCount, pieces + 1);
        EXPECT_NEAR(+ctx_->blobs[pieces].x, 0.75f, 1e-6f) << "the following polygon kept its place in order";
        for (int p = 0; p < pieces; ++p) EXPECT_NEAR(+ctx_->blobs[p].area, c.area, 1e-6f);
        if (c.outcome == blob::CutOutcome::Split) {
            EXPECT_LT(+ctx_->blobs[0].x, +ctx_->blobs[1].x) << "the piece below the band comes first";
        }
    }
}

TEST_F(PolygonCut, RandomObliqueCutsKeepPiecesConvexAndInOrder) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const float pitch = ctx_->pitchX;
    for (int trial = 0; trial < 300; ++trial) {
        // The start rectangle is three X pitches by two Y pitches, placed at 0.4 on both axes.
        SetSquare(0, 0.4f, 0.4f, 0.4f + 3 * pitch, 0.4f + 2 * ctx_->pitchY);
        ctx_->blobCount = 1;
        // Up to 20 beam strips of random directions, as lit beam runs cut a candidate.
        for (int cut = 0; cut < 20 && ctx_->blobCount > 0 && ctx_->blobCount < 90; ++cut) {
            // k is spread over -2 to 2; k 0 is skipped, so only oblique bands cut.
            const int k = int(unit(random) * 5) - 2;
            if (k == 0) continue;
            const bool yBeam = unit(random) < 0.5;
            const int a = int(unit(random) * ctx_->nY);
            // b lies one or two beam indices above a.
            const int b = a + 1 + int(unit(random) * 2);
            const blob::Band band = yBeam ? blob::YBeamBand(*ctx_, k, a, b) : blob::XBeamBand(*ctx_, k, a, b);
            const int count = ctx_->blobCount;
            // p advances by the number of pieces the cut left at p, so new pieces are not cut
            // again by the same band and, after a removal, the polygon that moved into p is cut
            // next.
            for (int p = 0; p < ctx_->blobCount;) p += blob::PieceCount(blob::CutBlob(*ctx_, p, band));
            // One band splits each polygon into at most two pieces.
            ASSERT_LE(+ctx_->blobCount, 2 * count);
            for (int p = 0; p < ctx_->blobCount; ++p) {
                SCOPED_TRACE(::testing::Message() << "trial " << trial << " cut " << cut << " piece " << p);
                ExpectSoundPiece(ctx_->blobs[p], band);
            }
        }
    }
}

}  // namespace
}  // namespace tessellor::model
