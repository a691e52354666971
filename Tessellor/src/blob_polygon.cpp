// Convex polygon cutting.
//
// Rounding: band values and cut points are computed in double precision from
// the stored float vertices (t = (edge - f(P)) / (f(Q) - f(P)) along P->Q) and
// rounded to the nearest float at once, so every later test sees exactly the
// vertices that will be stored. Rounding can leave a vertex a hair off the
// line of its neighbours; every piece is therefore cleaned: consecutive
// vertices closer than 0.000001 are merged and vertices that do not turn the
// way the polygon winds (collinear or, after rounding, slightly reflex) are
// dropped, so a piece always stays convex with its vertices in order. A side
// whose piece shrinks below three vertices is taken as empty.
//
// Vertices stay floats in the scratch pieces: GCC 12's basic-block vectoriser
// drops a double -> float -> double round trip of an (x, y) pair at -O2, so
// rounding doubles in place is not reliable.
#include "Tessellor/src/blob_polygon.h"

#include "Tessellor/src/blob_common.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessellor::blob {
namespace {

constexpr double kMergeDistance = 0.000001;
// Clipping a convex polygon by a half-plane adds at most one vertex.
constexpr int kScratchVertices = TESSELLOR_MAX_VERTICES + 2;

struct Vertex {
    float x;
    float y;
};

struct Piece {
    Vertex v[kScratchVertices];
    int count;
};

double Value(const Band& band, const Vertex& p) {
    return band.ex * static_cast<double>(p.x) + band.ey * static_cast<double>(p.y);
}

void LoadPolygon(const BlobRecord& blob, Piece& piece) {
    piece.count = std::min<int>(blob.vertexCount, TESSELLOR_MAX_VERTICES);
    for (int i = 0; i < piece.count; ++i) piece.v[i] = {blob.vertices[i][0], blob.vertices[i][1]};
}

// Keeps the part of the polygon with sign * (f - edge) <= 0 (Sutherland-Hodgman, one half-plane).
void ClipHalfPlane(const Piece& in, const Band& band, double edge, double sign, Piece& out) {
    out.count = 0;
    for (int i = 0; i < in.count && out.count < kScratchVertices; ++i) {
        const Vertex& p = in.v[i];
        const Vertex& q = in.v[(i + 1) % in.count];
        const double fp = sign * (Value(band, p) - edge);
        const double fq = sign * (Value(band, q) - edge);
        if (fp <= 0.0) out.v[out.count++] = p;
        if ((fp < 0.0 && fq > 0.0) || (fp > 0.0 && fq < 0.0)) {
            if (out.count >= kScratchVertices) break;
            const double t = fp / (fp - fq);
            const double x = p.x + t * (static_cast<double>(q.x) - p.x);
            const double y = p.y + t * (static_cast<double>(q.y) - p.y);
            out.v[out.count++] = {static_cast<float>(x), static_cast<float>(y)};
        }
    }
}

// Differences of floats are exact in double, so the sign of a turn is reliable.
double Turn(const Vertex& a, const Vertex& b, const Vertex& c) {
    const double abx = static_cast<double>(b.x) - a.x, aby = static_cast<double>(b.y) - a.y;
    const double bcx = static_cast<double>(c.x) - b.x, bcy = static_cast<double>(c.y) - b.y;
    return abx * bcy - aby * bcx;
}

double SignedArea(const Piece& piece) {
    double sum = 0.0;
    for (int i = 0; i < piece.count; ++i) {
        const Vertex& p = piece.v[i];
        const Vertex& q = piece.v[(i + 1) % piece.count];
        sum += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
    }
    return sum / 2.0;
}

void EraseVertex(Piece& piece, int i) {
    for (int j = i; j + 1 < piece.count; ++j) piece.v[j] = piece.v[j + 1];
    --piece.count;
}

// Merges near-duplicates and drops vertices that break convexity. Returns
// false when fewer than three vertices remain.
bool CleanPiece(Piece& piece, double winding) {
    bool changed = true;
    while (changed && piece.count >= 3) {
        changed = false;
        for (int i = 0; i < piece.count && piece.count >= 3; ++i) {
            const Vertex& prev = piece.v[(i + piece.count - 1) % piece.count];
            const Vertex& cur = piece.v[i];
            const Vertex& next = piece.v[(i + 1) % piece.count];
            const bool duplicate =
                std::hypot(static_cast<double>(cur.x) - prev.x, static_cast<double>(cur.y) - prev.y) < kMergeDistance;
            if (duplicate || winding * Turn(prev, cur, next) <= 0.0) {
                EraseVertex(piece, i);
                changed = true;
                --i;
            }
        }
    }
    return piece.count >= 3 && piece.count <= TESSELLOR_MAX_VERTICES;
}

void StorePiece(const Piece& piece, BlobRecord& blob) {
    for (int i = 0; i < piece.count; ++i) {
        blob.vertices[i][0] = piece.v[i].x;
        blob.vertices[i][1] = piece.v[i].y;
    }
    blob.vertexCount = static_cast<uint8_t>(piece.count);
    blob.trackedSteps = 0;
    UpdatePolygonMeasures(blob);
}

}  // namespace

Band YBeamBand(const ScreenContext& ctx, int k, int a, int b) {
    const double s = YSlope(ctx, k);
    return {-s, 1.0, a * static_cast<double>(ctx.pitchY), b * static_cast<double>(ctx.pitchY)};
}

Band XBeamBand(const ScreenContext& ctx, int k, int a, int b) {
    const double s = XSlope(ctx, k);
    return {1.0, -1.0 / s, a * static_cast<double>(ctx.pitchX), b * static_cast<double>(ctx.pitchX)};
}

void UpdatePolygonMeasures(BlobRecord& blob) {
    float minX = blob.vertices[0][0], maxX = minX;
    float minY = blob.vertices[0][1], maxY = minY;
    double twiceArea = 0.0;
    for (int i = 0; i < blob.vertexCount; ++i) {
        const int j = (i + 1) % blob.vertexCount;
        const float x = blob.vertices[i][0], y = blob.vertices[i][1];
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        twiceArea += static_cast<double>(x) * blob.vertices[j][1] - static_cast<double>(blob.vertices[j][0]) * y;
    }
    blob.sizeX = maxX - minX;
    blob.sizeY = maxY - minY;
    blob.x = (minX + maxX) / 2.0f;
    blob.y = (minY + maxY) / 2.0f;
    blob.area = static_cast<float>(std::fabs(twiceArea) / 2.0);
}

CutOutcome CutBlob(ScreenContext& ctx, int index, const Band& band) {
    Piece polygon;
    LoadPolygon(ctx.blobs[index], polygon);
    double fMin = INFINITY, fMax = -INFINITY;
    for (int i = 0; i < polygon.count; ++i) {
        const double f = Value(band, polygon.v[i]);
        fMin = std::min(fMin, f);
        fMax = std::max(fMax, f);
    }
    if (polygon.count < 3 || fMax <= band.lo || fMin >= band.hi) return CutOutcome::Unchanged;

    const double winding = SignedArea(polygon) >= 0.0 ? 1.0 : -1.0;
    Piece below, above;
    ClipHalfPlane(polygon, band, band.lo, 1.0, below);
    ClipHalfPlane(polygon, band, band.hi, -1.0, above);
    const bool keepBelow = fMin < band.lo && CleanPiece(below, winding);
    const bool keepAbove = fMax > band.hi && CleanPiece(above, winding);

    if (!keepBelow && !keepAbove) {
        RemoveBlob(ctx, index);
        return CutOutcome::Removed;
    }
    if (keepBelow && keepAbove) {
        std::memmove(&ctx.blobs[index + 2], &ctx.blobs[index + 1],
                     sizeof(BlobRecord) * static_cast<size_t>(ctx.blobCount - index - 1));
        ++ctx.blobCount;
        ctx.blobs[index + 1] = ctx.blobs[index];
        StorePiece(below, ctx.blobs[index]);
        StorePiece(above, ctx.blobs[index + 1]);
        return CutOutcome::Split;
    }
    StorePiece(keepBelow ? below : above, ctx.blobs[index]);
    return CutOutcome::Trimmed;
}

}  // namespace tessellor::blob
